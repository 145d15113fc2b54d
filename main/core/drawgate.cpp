#include "main/core/drawgate.h"

#include "platform/core/clock.h"
#include "platform/core/datetime.h"
#include "settings/core/inifile.h"
#include "settings/core/settingskeys.h"

bool coolingDown(TDateTime elapsed, qint32 waitingMinutes)
{
    return elapsed < waitingMinutes / 1440.0;
}

QString emptyListMessage()
{
    return QStringLiteral("Er zijn geen kandidaten ingevuld.\r\nHaal maar zoppel voor uzelf.");
}

QString coolDownMessage(qint32 waitingMinutes, TDateTime elapsed)
{
    return QStringLiteral("U moet minimaal ") + QString::number(waitingMinutes) +
           QStringLiteral(" minuten wachten voordat u weer kunt zoppeldrinken.\r\nHet is pas ") + TimeToStr(elapsed) +
           QStringLiteral(" geleden dat iemand is aangewezen om zoppel te halen");
}

QString passCoolDown(TIniFile &Ini, const QStringList &names)
{
    // Should another copy take the lock away in between after all, the gate runs again from its first read:
    // the stamp that copy wrote then refuses this draw.
    return Ini.transact([&] {
        const TDateTime last = StrToDateTime(Settings::LastRun.read(Ini, DateTimeToStr(Now() - 10.0)));
        const TDateTime elapsed = Now() - last;
        const qint32 waiting = Settings::WaitingTime.read(Ini);
        if (coolingDown(elapsed, waiting)) {
            // The message reads the clock and the waiting time afresh.
            return coolDownMessage(Settings::WaitingTime.read(Ini), Now() - last);
        }
        Settings::LastRun.write(Ini, DateTimeToStr(Now()));
        saveNames(Ini, names);
        return QString();
    });
}
