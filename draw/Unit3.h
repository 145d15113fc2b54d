#pragma once

#include "draw/drawlist.h"
#include "platform/tform.h"

class QLabel;
class QTimer;
class TIniFile;

// The entry the stepping has reached, counted from 0, and the number of entries in the draw list.
extern qint32 Ongelukkige;
extern qint32 Kandidaten;

// The draw window: steps through the names and chooses the unlucky one.
class TForm3 : public TForm {
    Q_OBJECT

public:
    TForm3();

    QLabel *Panel1;
    DrawList *ListBox1; // the draw list
    QTimer *Timer1;

    void FormCreate();
    void FormShow() override;
    void Timer1Timer();

    // The stepping part of a tick: advance and grow the interval. True when the stepping stops here.
    bool Step();

    // The interval the timer keeps: the state of the animation.
    quint16 interval() const { return m_interval; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Advance();
    void Pause();
    bool CompleteDraw(); // false when the draw ends without a name
    bool ApplySkipRule(TIniFile &Ini);
    QString selectedName() const;

    quint16 m_interval = 1;
    bool m_completing = false;
};

extern TForm3 *Form3;
