// The manual page generated from the table of subcommands: complete, and read by groff without
// a warning.
#include "cli/manpage.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "cli/commandline.h"
#include "geometry/exportsurvey.h"

using namespace korbi;

namespace {

QString escapedDashes(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace("-", "\\-");
}

}  // namespace

class ManPageTest : public QObject {
  Q_OBJECT

 private slots:
  void everyCommandAndOptionIsDescribed() {
    const QString page = QString::fromStdString(manPage());
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS",
                                "EXIT STATUS", "ENVIRONMENT", "FILES"})
      QVERIFY2(page.contains(QString(".SH %1\n").arg(section)), section);
    QVERIFY(page.contains("LIBSERIALPORT_PATH"));
    for (const Subcommand& command : subcommands()) {
      const QString entry = "\n.TP\n\\fB" + escapedDashes(command.name) + "\\fR ";
      QVERIFY2(page.contains(entry), command.name.data());
      QVERIFY(page.contains(".B korbi\\-link " + escapedDashes(command.name) + "\n"));
      for (std::string_view option : command.options) {
        // Each option has its value's name from a synopsis and a line saying what it does.
        const QString head = "\n.TP\n\\fB" + escapedDashes(option) + "\\fR \\fI";
        const qsizetype at = page.indexOf(head);
        QVERIFY2(at >= 0, option.data());
        const QStringList lines = page.mid(at + 5).split('\n');
        QVERIFY2(!lines[0].contains("VALUE"), qPrintable(lines[0]));
        QVERIFY2(!lines[1].startsWith(".br"), option.data());
      }
    }
    for (const Subcommand& command : subcommands())
      for (std::string_view flag : command.flags)
        QVERIFY2(page.contains("\n.TP\n\\fB" + escapedDashes(flag) + "\\fR\n"), flag.data());
    for (const char* option : {"\\-\\-simulate", "\\-\\-help", "\\-\\-version"})
      QVERIFY2(page.contains(option), option);
  }

  // The exports' rule for heights in the words the files use, and the ranges of the numbers.
  void exportsStateTheirRuleAndRanges() {
    const QString page = QString::fromStdString(manPage());
    QVERIFY(page.contains(".SH EXPORTS\n"));
    QVERIFY(page.contains(QString::fromUtf8(kHeightRule.data(), kHeightRule.size())));
    QVERIFY(page.contains(".SH CAVES\n"));
    QVERIFY(page.contains(QString::fromUtf8(kJoinedHeightRule.data(), kJoinedHeightRule.size())));
    QVERIFY(page.contains("\\fB\\-\\-declination\\fR \\fIDEG\\fR\n"));
    QVERIFY(page.contains("From \\-180 to 180 degrees.\n"));
    QVERIFY(page.contains("From \\-1000 to 10000 metres.\n"));
  }

  // What a user looks up: where things are kept, every status, every extension appended.
  void filesStatusesAndExtensionsAreTold() {
    const QString page = QString::fromStdString(manPage());
    for (const char* part : {"korbi\\-link/transfers/", "korbi\\-link.ini", "\n.TP\n128 + N\n",
                             "130 for SIGINT", ".dat, .3d"})
      QVERIFY2(page.contains(part), part);
    // A line that starts with a blank breaks the text where the page's source happens to.
    for (const QString& line : page.split('\n')) QVERIFY2(!line.startsWith(' '), qPrintable(line));
    for (const Subcommand& command : subcommands())
      QVERIFY2(command.help.find('\n') == std::string_view::npos, command.name.data());
  }

  void groffReadsItWithoutWarnings() {
    const QString groff = QStandardPaths::findExecutable("groff");
    if (groff.isEmpty()) QSKIP("groff is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath("korbi-link.1");
    std::ofstream(path.toStdString(), std::ios::binary) << manPage();
    QProcess process;
    process.start(groff, {"-man", "-ww", "-Tutf8", "-P-c", "-P-b", "-P-u", path});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    for (const Subcommand& command : subcommands())
      QVERIFY2(text.contains("korbi-link " +
                             QString::fromUtf8(command.name.data(), command.name.size())),
               command.name.data());
  }
};

QTEST_GUILESS_MAIN(ManPageTest)
#include "manpage_test.moc"
