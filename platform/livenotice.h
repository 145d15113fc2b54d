#pragma once

#include <QWidget>

// A notice that a screen reader speaks as it comes up, for a change that happens away from the focus.
// Qt 6.4 has no announcement event, and the name and description changes it sends carry no text a reader
// can speak; a notification that is shown is read whole. It takes no room and paints nothing.
class LiveNotice : public QWidget {
    Q_OBJECT

public:
    explicit LiveNotice(const QString &name, QWidget *parent);

    // Shows the notice anew with this text, unless it was the last one told.
    void announce(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
