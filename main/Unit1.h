#pragma once

#include "platform/tform.h"

class LiveNotice;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class TLabel;
class TMemo;
class TWexBmp;

// The main window: the candidate list, its counter, the menus and the draw gate.
class TIniFile;

class TForm1 : public TForm {
    Q_OBJECT

public:
    TForm1();

    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *MnuHerhaalUitkomst;
    QAction *N1;
    QAction *Quit1;
    QMenu *Opties1;
    QAction *Instellenopties1;
    QMenu *Help1;
    QAction *About1;
    QAction *N3;
    QAction *Bekiijkalgorithme1;
    QAction *N2;
    QAction *Help2;

    QWidget *clientArea; // 468 x 273 below the menu bar; the controls' positions are relative to it
    TLabel *Label1;
    TMemo *Memo1;
    TLabel *Label5;
    TLabel *Label6;
    TLabel *Label4;
    QLabel *Image1;
    TLabel *Label2;
    TLabel *Label3;
    TWexBmp *WexBmp1;
    QPushButton *Button1;
    QPushButton *Button5;
    LiveNotice *countNotice; // the count spoken as it changes while the user types

    void FormCreate();
    void Memo1Change();
    void Button1Click();
    void Label4Click();
    void Button5Click();
    void MnuHerhaalUitkomstClick();
    void About1Click();
    void Bekiijkalgorithme1Click();
    void Instellenopties1Click();
    void Help2Click();
    void Quit1Click();

    // The close handler's save, for when the session ends under the program: no box, since nobody may be
    // there to answer it; a failure is told on standard error.
    void saveAtSessionEnd();

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void createMenu();
    void createControls();
    void refuseUnreadFile(const TIniFile &Ini) const;

    // Whether the names shown were ever read from the settings file.
    bool namesRead = false;
};

extern TForm1 *Form1;
