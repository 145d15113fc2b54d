#pragma once

#include "platform/core/clock.h"

#include <QString>
#include <QStringList>

class TIniFile;

// The draw gate's cool-down, as one transaction on the settings file: read the run stamp and the waiting
// time, test them and, when the draw may start, write the new stamp and save `names`, all under the file's
// lock and as one write, so that of two colleagues who ask at the same moment, on any two computers,
// exactly one draws, and a failed write leaves neither the stamp nor half the names. Returns the refusal's
// message, or an empty text when the draw may start.
QString passCoolDown(TIniFile &Ini, const QStringList &names);

// The cool-down: a draw is refused while less than the waiting time (minutes) has passed (days).
bool coolingDown(TDateTime elapsed, qint32 waitingMinutes);

// The gate's two messages; lines are separated by CR LF.
QString emptyListMessage();
QString coolDownMessage(qint32 waitingMinutes, TDateTime elapsed);
