// What a survey read returns is what it made: its sections with what each is known by and its
// New mark, and the archive's file, whatever reads come after; the survey just read goes into a
// cave from memory.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "base/fileio.h"
#include "base/sha256.h"
#include "session/cavesession.h"
#include "sim/samplesurvey.h"
#include "support/simfixture.h"
#include "survey/dmpformat.h"

using namespace korbi;
using namespace korbi::testing;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> namesOf(const SurveyRead& read) {
  std::vector<std::string> names;
  for (const ReadSection& section : read.sections) names.push_back(section.section->name);
  return names;
}

std::vector<bool> marksOf(const SurveyRead& read) {
  std::vector<bool> marks;
  for (const ReadSection& section : read.sections) marks.push_back(section.isNew);
  return marks;
}

std::vector<std::string> blocksOf(const SurveyRead& read) {
  std::vector<std::string> blocks;
  for (const ReadSection& section : read.sections) blocks.push_back(section.block);
  return blocks;
}

bool waitCave(const CaveSession& cave) {
  return QTest::qWaitFor([&] { return cave.isOpen() && !cave.busy() && !cave.updating(); }, 20000);
}

// Every file under `folder`, by its path there, with its content.
std::map<std::string, std::string> filesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = readWholeFile(entry.path());
  }
  return files;
}

}  // namespace

class SurveyReadTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { standIn().reset(); }

  // Three reads in a row: four sections, then five, then another survey cut inside its third
  // section. Each read's value holds its own sections, marks and file, and no later read changes
  // it; the sections the window's cards are told of are the read's.
  void eachReadGivesWhatItMade() {
    QTemporaryDir archive;
    MyHomePageState page;
    page.setArchiveFolder(archive.path().toStdString());
    connectPage(page);
    const std::vector<Section> sample = sim::sampleSurvey();
    QCOMPARE(sample.size(), std::size_t{5});

    instrument().state().surveyTransfer =
        sim::encodeTransfer(std::span(sample).first(sample.size() - 1));
    const SurveyRead first = run(page.readSurvey());

    instrument().state().surveyTransfer = sim::encodeTransfer(sample);
    QSignalSpy appended(&page, &MyHomePageState::sectionAppended);
    const SurveyRead second = run(page.readSurvey());

    std::vector<Section> other{sample[0], sample[1], sample[2]};
    other[0].name = "NEW";
    const Bytes otherBytes = sim::encodeTransfer(other);
    const std::size_t cutAt =
        static_cast<std::size_t>(sectionBlocks(otherBytes)[2].data() - otherBytes.data()) + 20;
    instrument().state().surveyTransfer = otherBytes;
    instrument().faults().disconnectAfter = instrument().bytesDelivered() + cutAt;
    const SurveyRead cut = run(page.readSurvey());

    QVERIFY(first.answer.complete() && second.answer.complete());
    QCOMPARE(cut.answer.end, Answer::End::PortFailure);
    QCOMPARE(cut.answer.bytes, Bytes(otherBytes.begin(), otherBytes.begin() + cutAt));
    QCOMPARE(cut.decoded.end, DecodeReport::End::CutInSection);

    QCOMPARE(namesOf(first), (std::vector<std::string>{"A01", "A02", "B01", "B02"}));
    QCOMPARE(namesOf(second), (std::vector<std::string>{"A01", "A02", "B01", "B02", "B03"}));
    QCOMPARE(namesOf(cut), (std::vector<std::string>{"NEW", "A02"}));
    // New: what the instrument's newest complete transfer before the read lacked.
    QCOMPARE(marksOf(first), std::vector<bool>(4, false));
    QCOMPARE(marksOf(second), (std::vector<bool>{false, false, false, false, true}));
    QCOMPARE(marksOf(cut), (std::vector<bool>{true, false}));
    // Each section is known by the SHA-256 of its block, the same in every transfer.
    for (const SurveyRead* read : {&first, &second, &cut}) {
      std::vector<std::string> expected;
      for (const auto block : sectionBlocks(read->answer.bytes))
        expected.push_back(sha256Hex(block));
      QCOMPARE(blocksOf(*read), expected);
    }
    QCOMPARE(blocksOf(second).front(), blocksOf(first).front());
    QCOMPARE(blocksOf(cut)[1], blocksOf(second)[1]);

    // Each read's own file, holding its own bytes.
    QCOMPARE(QSet<QString>({first.archivedFile, second.archivedFile, cut.archivedFile}).size(), 3);
    QVERIFY2(cut.archivedFile.endsWith("_incomplete.dmp"), qPrintable(cut.archivedFile));
    for (const SurveyRead* read : {&first, &second, &cut}) {
      QVERIFY(!read->alreadyArchived && read->archiveFailure.isEmpty());
      QCOMPARE(parseDmpText(readWholeFile(read->archivedFile.toStdString())), read->answer.bytes);
    }

    // The cards heard of the second read's sections as it returned them, and of nothing from
    // the cut read, which left the second read on show.
    QCOMPARE(appended.count(), 5);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(appended[i].at(0).toInt(), i);
      const auto told = appended[i].at(1).value<ReadSection>();
      QCOMPARE(told.section, second.sections[i].section);
      QCOMPARE(told.block, second.sections[i].block);
      QCOMPARE(told.isNew, second.sections[i].isNew);
    }
    // The page still shows the second read, whose bytes "Save as DMP" writes, and says so; it
    // keeps the cut one as the survey just read.
    QCOMPARE(page.sectionCount(), 5);
    QCOMPARE(page.sectionList().sections[0], second.sections[0].section);
    QCOMPARE(page.transferBuffer(), second.answer.bytes);
    QVERIFY2(page.incompleteTransfer().contains(cut.archivedFile) &&
                 page.incompleteTransfer().contains("The survey shown is the previous one"),
             qPrintable(page.incompleteTransfer()));
    QVERIFY(page.latestRead());
    QCOMPARE(page.latestRead()->archivedFile, cut.archivedFile);
    QCOMPARE(page.shownReadFile(), cut.archivedFile);
  }

  // A read the archive cannot keep says why in its value; no section is then marked new.
  void aReadTheArchiveCannotKeepSaysWhy() {
    QTemporaryDir folder;
    QFile(folder.filePath("file")).open(QIODevice::WriteOnly);
    MyHomePageState page;
    page.setArchiveFolder(fs::path(folder.path().toStdString()) / "file" / "transfers");
    connectPage(page);
    const SurveyRead read = run(page.readSurvey());
    QVERIFY(read.answer.complete());
    QVERIFY(read.archivedFile.isEmpty());
    QVERIFY2(read.archiveFailure.startsWith("Could not archive the transfer: "),
             qPrintable(read.archiveFailure));
    QCOMPARE(read.archiveFailure, page.archiveFailure());
    QCOMPARE(marksOf(read), std::vector<bool>(sim::sampleSurvey().size(), false));

    page.setArchiveFolder(fs::path(folder.path().toStdString()) / "transfers");
    QVERIFY(run(page.readSurvey()).archiveFailure.isEmpty());
    QVERIFY(page.archiveFailure().isEmpty());
  }

  // The survey just read goes into a cave from what the read returned: with its archived file
  // and the whole archive gone, the cave's folder ends up as adding a copy of that file makes it,
  // and the words name the archived file.
  void theSurveyJustReadIsAddedFromMemory() {
    QTemporaryDir work;
    const fs::path root = work.path().toStdString();
    MyHomePageState page;
    page.setArchiveFolder(root / "archive");
    connectPage(page);

    CaveSession fromMemory(page);
    QVERIFY(fromMemory.create(work.filePath("memory"), "Trip"));
    QVERIFY(waitCave(fromMemory));
    QVERIFY(!fromMemory.addLatestRead(120, 0, "A. Diver"));
    QVERIFY2(fromMemory.problem().startsWith("No survey has been read"),
             qPrintable(fromMemory.problem()));

    const SurveyRead read = run(page.readSurvey());
    QVERIFY(read.answer.complete());
    const QString copy = work.filePath("copy.dmp");
    QVERIFY(QFile::copy(read.archivedFile, copy));
    fs::remove_all(root / "archive");

    QVERIFY(fromMemory.addLatestRead(120, 0, "A. Diver"));
    QVERIFY(waitCave(fromMemory));
    QCOMPARE(fromMemory.sectionCount(), static_cast<int>(sim::sampleSurvey().size()));
    const QString archivedName = QFileInfo(read.archivedFile).fileName();
    QVERIFY2(fromMemory.message().contains(archivedName + ": 5 sections added, 0 already"),
             qPrintable(fromMemory.message()));
    QVERIFY(fromMemory.undoText().contains("add " + archivedName));
    QVERIFY(!fs::exists(root / "archive"));

    CaveSession fromFile(page);
    QVERIFY(fromFile.create(work.filePath("file"), "Trip"));
    QVERIFY(waitCave(fromFile));
    QVERIFY(fromFile.addTransferFile(copy, 120, 0, "A. Diver"));
    QVERIFY(waitCave(fromFile));
    const auto memoryFiles = filesUnder(root / "memory");
    QCOMPARE(memoryFiles, filesUnder(root / "file"));
    QVERIFY(memoryFiles.contains("transfers/" + sha256Hex(read.answer.bytes) + ".dmp"));

    // Once more: the cave has every section already.
    QVERIFY(fromMemory.addLatestRead(120, 0, "A. Diver"));
    QVERIFY2(fromMemory.message().contains("0 sections added, 5 already"),
             qPrintable(fromMemory.message()));
  }
};

QTEST_GUILESS_MAIN(SurveyReadTest)
#include "surveyread_test.moc"
