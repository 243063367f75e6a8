// cavern's own loop closures, read back from its .err file.
#include "session/cavern.h"

#include <QTest>

using namespace korbi;

class CavernTest : public QObject {
  Q_OBJECT

 private slots:
  void traversesReadFromItsErrFile() {
    // Two traverses, the first closing through a tie between two surveys and the second within
    // one. The figures on the lines after each length line are not among the fields checked below.
    const std::string err =
        "blue_hole.b01.1 - blue_hole.b01.0 = blue_hole.a01.3 - blue_hole.a01.0\n"
        "Original length  40.00m (  4 legs), moved   1.74m ( 0.44m/leg). Error   4.36%\n"
        "5.798799\nH: 6.732904 V: 0.000000\n\n"
        "blue_hole.c01.0 - blue_hole.c01.2\n"
        "Original length 120.50m ( 12 legs), moved  10.10m ( 0.84m/leg). Error   8.38%\n"
        "1.0\nH: 1.0 V: 0.0\n";
    const std::vector<CavernTraverse> traverses = cavernTraverses(err, "blue_hole.");
    QCOMPARE(traverses.size(), std::size_t{2});
    // The traverse written second comes back first: its 8.38 percent is worse than the other's
    // 4.36. The given prefix is gone from both names.
    QCOMPARE(QString::fromStdString(traverses[0].stations), QStringLiteral("c01.0 - c01.2"));
    QCOMPARE(traverses[0].length, 120.5);
    QCOMPARE(traverses[0].legs, std::size_t{12});
    QCOMPARE(traverses[0].moved, 10.1);
    QCOMPARE(traverses[0].percent, 8.38);
    // The prefix is taken off all four names, on both sides of the equals sign.
    QCOMPARE(QString::fromStdString(traverses[1].stations),
             QStringLiteral("b01.1 - b01.0 = a01.3 - a01.0"));
  }
};

QTEST_GUILESS_MAIN(CavernTest)
#include "cavern_test.moc"
