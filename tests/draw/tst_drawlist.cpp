#include "draw/drawlist.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

// The draw list takes the names of every draw as a fresh list, as clearing it and adding them would, also
// when they are the names it holds from the draw before, whose outcome is still current, selected and
// scrolled to.
class TestDrawList : public QObject {
    Q_OBJECT

    static QStringList names(int count, const QString &last = QString())
    {
        QStringList result;
        for (int i = 1; i <= count; ++i)
            result.append(QStringLiteral("Deelnemer %1").arg(i));
        if (!last.isEmpty() && !result.isEmpty())
            result.last() = last;
        return result;
    }

private Q_SLOTS:
    void takesTheNamesAsAFreshList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("into an empty list") << QStringList() << -1 << names(3);
        QTest::newRow("the same names again") << names(3) << 2 << names(3);
        QTest::newRow("the last name changed") << names(3) << 1 << names(3, QStringLiteral("Zeno"));
        QTest::newRow("one name fewer") << names(3) << 2 << names(2);
        QTest::newRow("the same long list, scrolled to its end") << names(200) << 199 << names(200);
        QTest::newRow("a long list, its first name changed")
            << names(200) << 150 << QStringList{QStringLiteral("Anna")} + names(200).mid(1);
        QTest::newRow("no names") << names(3) << 0 << QStringList();
    }
    void takesTheNamesAsAFreshList()
    {
        QFETCH(QStringList, before);
        QFETCH(int, outcome);
        QFETCH(QStringList, after);
        DrawList list;
        DrawList refilled;
        for (DrawList *each : {&list, &refilled}) {
            each->resize(200, 120);
            each->show();
            QVERIFY(QTest::qWaitForWindowExposed(each));
            each->setNames(before);
            if (outcome >= 0) {
                each->setCurrentRow(outcome);
                each->scrollToItem(each->item(outcome));
            }
        }

        list.setNames(after);
        refilled.clear();
        refilled.addItems(after);
        // The view lays a new list out in the event loop.
        QCoreApplication::processEvents();

        QStringList shown;
        for (int row = 0; row < list.count(); ++row)
            shown.append(list.item(row)->text());
        QCOMPARE(shown, after);
        QCOMPARE(list.currentRow(), -1);
        QVERIFY(list.selectedItems().isEmpty());
        QCOMPARE(list.verticalScrollBar()->value(), refilled.verticalScrollBar()->value());
        QCOMPARE(list.verticalScrollBar()->maximum(), refilled.verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(TestDrawList)
#include "tst_drawlist.moc"
