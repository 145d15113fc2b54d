#pragma once

#include <QtGlobal>

class QProcess;
class QRandomGenerator;

// A copy of the program killed while it saves: the worker's "save PATH FIRST" saves list after list,
// announcing each number on a line as it begins.
namespace KilledSave {

// Kills the started worker at a random moment of its first 8 ms of saving, and sets `last` to the number of
// the last save it announced, the one that may have been under way. Fails the test when the worker does not
// start or does not die of the kill.
void killDuringSave(QProcess &worker, qint64 first, QRandomGenerator &random, qint64 &last);

// What the kill may leave: the content that save `last` makes, or the content before it, which for the
// worker's first save is `before`.
enum class Left { NewContent, OldContent, Neither };

template <typename Content, typename AfterSave>
Left whatWasLeft(const Content &found, const Content &before, qint64 first, qint64 last, AfterSave afterSave)
{
    if (found == afterSave(last))
        return Left::NewContent;
    if (found == (last == first ? before : afterSave(last - 1)))
        return Left::OldContent;
    return Left::Neither;
}

} // namespace KilledSave
