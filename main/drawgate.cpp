/*
 * Lets a draw start once the waiting time has passed, testing the old stamp and writing the new
 * one inside one transaction.
 */
#include "main/drawgate.h"

#include "app/datetime.h"
#include "draw/drawrules.h"
#include "platform/clock.h"
#include "settings/inifile.h"
#include "settings/settingskeys.h"

QString passCoolDown(TIniFile &Ini)
{
    const TIniFile::Transaction transaction(Ini);
    // Without a stamp the last draw counts as ten days ago, far beyond the default wait of 15
    // minutes, so a first draw passes.
    const TDateTime last = StrToDateTime(Ini.ReadString(Settings::Info, Settings::Run, DateTimeToStr(Now() - 10.0)));
    const TDateTime elapsed = Now() - last;
    const qint32 waiting = Ini.ReadInteger(Settings::Instellingen, Settings::Wachttijd, 15);
    if (DrawRules::coolingDown(elapsed, waiting)) {
        // The message reads the clock and the waiting time afresh.
        return DrawRules::coolDownMessage(Ini.ReadInteger(Settings::Instellingen, Settings::Wachttijd, 15),
                                          Now() - last);
    }
    Ini.WriteString(Settings::Info, Settings::Run, DateTimeToStr(Now()));
    return {};
}
