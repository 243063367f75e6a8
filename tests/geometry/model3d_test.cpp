/*
 * Checks the reader of Survex .3d files on input built byte by byte. Bytes writes a header and
 * then whatever items a test chains onto it, valid or not, and its size gives the offsets that
 * errors must report. everyItem and everyItemDumped describe the same cave in binary and as dump3d
 * text, so the two readers can be held against each other. The other tests cover the end mark,
 * damaged and cut files, the limit on names, and which kinds of file may be opened.
 */
#include "geometry/model3d.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/fileio.h"
#include "geometry/dump3d.h"

namespace korbi {
namespace {

// A .3d file put together item by item.
class Bytes {
 public:
  // The header: the title and its other metadata as one string ("title\0cs"), and the flags.
  explicit Bytes(std::string_view metadata = "w", std::uint8_t flags = 0) {
    // The header goes in file order: signature line, version, metadata, time, flags. With the
    // default title it is 21 + 3 + 2 + 12 + 1 = 39 bytes long. No end mark is added, so a test can
    // stop at whatever point it needs.
    text_ = "Survex 3D Image File\nv8\n";
    text_ += metadata;
    text_ += "\n@1700000000\n";
    text_ += static_cast<char>(flags);
  }
  Bytes& code(unsigned byte) {
    text_ += static_cast<char>(byte);
    return *this;
  }
  // Little-endian in `size` bytes, zeros past the fourth.
  Bytes& number(std::uint32_t value, int size = 4) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the plain zeros from the fifth
    // byte on. 43000 is 0xa7f8, so number(43000, 2) writes f8 a7. A large size also serves as
    // padding: number(0, 16) stands for four zero fields.
    for (int i = 0; i < size; ++i) code(i < 4 ? (value >> (8 * i)) & 0xff : 0);
    return *this;
  }
  Bytes& point(std::int32_t x, std::int32_t y, std::int32_t z) {
    // Coordinates are signed centimetres; the cast keeps their two's complement bits, so -1 is
    // written as ff ff ff ff.
    return number(static_cast<std::uint32_t>(x))
        .number(static_cast<std::uint32_t>(y))
        .number(static_cast<std::uint32_t>(z));
  }
  // Takes `drop` bytes off the label and appends `append`, in the short form when it can.
  Bytes& label(std::size_t drop, std::string_view append, bool longForm = false) {
    // The short form packs both counts into one byte, the dropped bytes in the high half: label(1,
    // "b") gives 0x11 and then b. Two zero counts would make that byte 0x00, which announces the
    // long form, so a label that changes nothing has to be written long.
    if (!longForm && drop < 16 && append.size() < 16 && (drop | append.size()) != 0) {
      code(static_cast<unsigned>(drop << 4 | append.size()));
    } else {
      // In the long form each count takes one byte, or 255 followed by four bytes once it reaches
      // 255: 300 becomes ff 2c 01 00 00.
      code(0);
      if (drop < 255)
        code(static_cast<unsigned>(drop));
      else
        code(255).number(static_cast<std::uint32_t>(drop));
      if (append.size() < 255)
        code(static_cast<unsigned>(append.size()));
      else
        code(255).number(static_cast<std::uint32_t>(append.size()));
    }
    text_ += append;
    return *this;
  }
  // The end mark after a leg's style was set to normal.
  Bytes& end() { return code(0x00).code(0x00); }
  std::size_t size() const { return text_.size(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Gives the double nearest to the text, whatever the locale; text that does not start with a
// number gives 0.
double decimal(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Every item the format has, and every way of changing the label.
Bytes everyItem() {
  // The explicit length of 23 keeps the two NUL bytes, at which a plain C string would stop.
  // Labels build on the one before: cave.a loses a byte and gains b, .0 makes it cave.b.0, and the
  // cross-section turns that into cave.b.1. After the twenty x the label is 8 + 20 = 28 bytes
  // long, so dropping 28 empties it for the anonymous station.
  return Bytes(std::string_view("cave w\0EPSG:32630\0later", 23))
      .code(0x0f)  // MOVE
      .point(50000000, 600000000, 10000)
      .code(0x11)  // a day, a day and a span, two days, no day
      .number(43000, 2)
      .code(0x12)
      .number(43000, 2)
      .code(30)
      .code(0x13)
      .number(43000, 2)
      .number(44000, 2)
      .code(0x10)
      .code(0x00)  // style: normal
      .code(0x40)  // LINE
      .label(0, "cave.a")
      .point(50000000, 600001000, 10000)
      .code(0x01)  // style: diving
      .code(0x61)  // LINE on the surface, the label kept
      .point(50001000, 600001000, 9826)
      .code(0x40 | 0x1e)  // splay, duplicate and the two reserved bits
      .label(1, "b")
      .point(-1, -2, -2147483647 - 1)
      .code(0x1f)  // ERROR
      .number(3)
      .number(3000)
      .number(12)
      .number(5)
      .number(static_cast<std::uint32_t>(-11))
      .code(0x80 | 0x1e)  // underground, entrance, exported, fixed
      .label(0, ".0")
      .point(50000000, 600000000, 10000)
      .code(0x30)  // a cross-section moves the label too
      .label(1, "1")
      .number(100, 2)
      .number(200, 2)
      .number(0xffff, 2)
      .number(400, 2)
      .code(0x80 | 0x01)  // on the surface
      .label(1, "2")
      .point(50001000, 600001000, 9826)
      .code(0x33)  // the last cross-section of a passage, four bytes each
      .label(0, std::string(20, 'x'), true)
      .number(1)
      .number(2)
      .number(3)
      .number(4)
      .code(0x80 | 0x62)  // anonymous, on the wall, underground: no name
      .label(28, "", true)
      .point(-1, -2, -2147483647 - 1)
      .code(0x80 | 0x02)
      .label(0, "cave.b." + std::string(300, 'y'), true)
      .point(2147483647, 0, 1)
      .code(0x80 | 0x02)  // the same name again, at another place
      .label(0, "", true)
      .point(0, 0, 0)
      .end();
}

// What dump3d 1.4.4 printed for that file.
std::string everyItemDumped() {
  const std::string longName = "cave.b." + std::string(300, 'y');
  // Coordinates are the file's centimetres divided by 100, so 9826 prints as 98.26. The two-byte
  // 0xffff in the first cross-section is read as signed and prints as -0.01. The date items leave
  // no line here.
  return R"(TITLE "cave w"
DATE "@1700000000"
DATE_NUMERIC 1700000000
CS EPSG:32630
VERSION 8
SEPARATOR '.'
--
MOVE 500000.00 6000000.00 100.00
LINE 500000.00 6000010.00 100.00 [cave.a] STYLE=NORMAL
LINE 500010.00 6000010.00 98.26 [cave.a] STYLE=DIVING SURFACE
LINE -0.01 -0.02 -21474836.48 [cave.b] STYLE=DIVING DUPLICATE SPLAY
ERROR_INFO #legs 3, len 30.00m, E 0.12 H 0.05 V -0.11
NODE 500000.00 6000000.00 100.00 [cave.b.0] UNDERGROUND ENTRANCE EXPORTED FIXED
XSECT 1.00 2.00 -0.01 4.00 [cave.b.1]
NODE 500010.00 6000010.00 98.26 [cave.b.2] SURFACE
XSECT 0.01 0.02 0.03 0.04 [cave.b.2xxxxxxxxxxxxxxxxxxxx]
XSECT_END
NODE -0.01 -0.02 -21474836.48 [] UNDERGROUND ANON WALL
NODE 21474836.47 0.00 0.01 [)" +
         longName + R"(] UNDERGROUND
NODE 0.00 0.00 0.00 [)" +
         longName + R"(] UNDERGROUND
STOP
)";
}

TEST(Model3d, ReadsEveryItemOfTheFormat) {
  const CavernModel model = read3dModel(everyItem().text());
  EXPECT_EQ(model.title, "cave w");
  EXPECT_EQ(model.coordinateSystem, "EPSG:32630");
  EXPECT_FALSE(model.extendedElevation);
  EXPECT_EQ(model.separator, '.');

  ASSERT_EQ(model.legs.size(), 3u);
  EXPECT_EQ(model.legs[0].from, (ModelPoint{500000, 6000000, 100}));
  EXPECT_EQ(model.legs[0].to, (ModelPoint{500000, 6000010, 100}));
  EXPECT_EQ(model.legs[0].survey, "cave.a");
  EXPECT_EQ(model.legs[0].flags, 0u);
  // A LINE stores just its end point; its start is where the previous MOVE or LINE stopped.
  EXPECT_EQ(model.legs[1].from, model.legs[0].to);
  EXPECT_EQ(model.legs[1].survey, "cave.a");
  // The diving style of this leg does not show in its flags.
  EXPECT_EQ(model.legs[1].flags, kLegSurface);
  EXPECT_EQ(model.legs[2].survey, "cave.b");
  // The code sets four flag bits, 0x1e, and the two reserved ones must not reach the model.
  EXPECT_EQ(model.legs[2].flags, kLegSplay | kLegDuplicate);

  ASSERT_EQ(model.traverseErrors.size(), 1u);
  EXPECT_EQ(model.traverseErrors[0].legs, 3);
  // Lengths and errors are centimetres in the file too: 3000 reads as 30.0 and 12 as 0.12.
  EXPECT_EQ(model.traverseErrors[0].length, 30.0);
  EXPECT_EQ(model.traverseErrors[0].error, 0.12);
  EXPECT_EQ(model.traverseErrors[0].horizontalError, 0.05);
  EXPECT_EQ(model.traverseErrors[0].verticalError, -0.11);

  const std::string longName = "cave.b." + std::string(300, 'y');
  // The two cross-sections add no station, although both move the label that later items build on.
  ASSERT_EQ(model.stations.size(), 5u);
  EXPECT_EQ(model.stations[0].name, "cave.b.0");
  EXPECT_EQ(model.stations[0].flags,
            kStationUnderground | kStationEntrance | kStationExported | kStationFixed);
  EXPECT_EQ(model.stations[1].name, "cave.b.2");
  EXPECT_EQ(model.stations[1].flags, kStationSurface);
  EXPECT_EQ(model.stations[2].name, "");
  EXPECT_EQ(model.stations[2].flags, kStationAnonymous | kStationWall | kStationUnderground);
  EXPECT_EQ(model.stations[3].name, longName);
  EXPECT_EQ(model.stations[4].name, longName);
  // A name is found at its first place; the anonymous station by none.
  EXPECT_EQ(model.station(longName), &model.stations[3]);
  EXPECT_EQ(model.station(""), nullptr);
  // Five stations leave three names: the anonymous one has none, and the long name counts once.
  EXPECT_EQ(model.names.size(), 3u);

  // Centimetres read as the decimals dump3d prints them read, to the last bit, at either end of
  // the range.
  EXPECT_EQ(model.stations[2].at, (ModelPoint{-0.01, -0.02, decimal("-21474836.48")}));
  EXPECT_EQ(model.stations[3].at, (ModelPoint{decimal("21474836.47"), 0, 0.01}));
  EXPECT_EQ(model.stations[1].at, (ModelPoint{500010, 6000010, decimal("98.26")}));

  // Comparing whole models ties the binary reader to the text parser: a field that just one of
  // them gets wrong makes the two differ.
  EXPECT_EQ(model, parseDump3d(everyItemDumped()));
}

TEST(Model3d, ReadsTheFileWideFlagsAndAnEmptyModel) {
  // Bit 7 is an extended elevation; the other bits are for later.
  EXPECT_TRUE(read3dModel(Bytes("w", 0xff).end().text()).extendedElevation);
  EXPECT_FALSE(read3dModel(Bytes("w", 0x7f).end().text()).extendedElevation);
  // Without a NUL in the metadata there is no coordinate system, and a header followed directly by
  // the end mark is a valid file.
  const CavernModel empty = read3dModel(Bytes("").end().text());
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.coordinateSystem, "");
  EXPECT_TRUE(empty.stations.empty() && empty.legs.empty());
}

// 0x00 sets the style to normal, and is the end mark only when the style is normal already.
TEST(Model3d, EndsAtAStyleCodeOnlyWhenTheStyleIsNormal) {
  // Adds one underground station of 1 + 2 + 12 = 15 bytes: code, short label with its letter, and
  // point. The label grows with each call, so a second station is named aa.
  const auto station = [](Bytes& bytes) { bytes.code(0x82).label(0, "a").point(1, 2, 3); };
  Bytes normal;
  // No style is in force when the items begin, so this first 0x00 sets normal and does not end the
  // file.
  normal.code(0x00);
  station(normal);
  normal.code(0x04).code(0x00);  // unsurveyed, then normal again
  station(normal);
  normal.code(0x00);
  EXPECT_EQ(read3dModel(normal.text()).stations.size(), 2u);

  Bytes early;
  early.code(0x00).code(0x00);
  station(early);
  try {
    read3dModel(early.text());
    ADD_FAILURE() << "accepted";
  } catch (const Model3dError& error) {
    // The second 0x00 ended the file, so the error points at the first byte after it, where the 15
    // bytes of the station start.
    EXPECT_EQ(error.offset(), early.size() - 15);
    EXPECT_STREQ(
        error.what(),
        ("byte " + std::to_string(early.size() - 15) + ": 15 bytes after the end mark").c_str());
  }
}

TEST(Model3d, RefusesADamagedFileWhereItIsDamaged) {
  // Offset of the first item, directly after a default header.
  const std::size_t items = Bytes().size();
  // The signature line takes 21 bytes with its newline. From there the version takes 3, the title
  // w and its newline 2, and @1 with its newline 3, which gives the offsets + 3, + 5 and + 8
  // below.
  const std::size_t version = 21;
  // The expected offset is where the damaged field or item starts, not where the bytes run out.
  // Offsets past the first item add up what precedes them: a station labelled ab is 1 + 3 + 12 =
  // 16 bytes, one labelled a is 15. Counts of 0xffffffff must be refused without overflowing the
  // length check. The traverse of -1 legs has all its 20 bytes, so it is its value that is
  // refused.
  const struct {
    std::string bytes;
    std::size_t offset;
    const char* reason;
  } damaged[] = {
      {"", 0, "not a Survex .3d file"},
      {"Survex 3D Image File\r\nv8\n", 0, "not a Survex .3d file"},
      {"Survex 3D Image File\nv7\nw\n@1\n\0\0", version, "the format version is \"v7\""},
      {"Survex 3D Image File\nv8", version, "ends inside the format version"},
      {"Survex 3D Image File\nv8\nw", version + 3, "ends inside the title"},
      {"Survex 3D Image File\nv8\nw\n@1", version + 5, "ends inside the time it was made"},
      {"Survex 3D Image File\nv8\nw\n@1\n", version + 8, "ends inside the file's flags"},
      {Bytes().text(), items, "ends before its end mark"},
      {Bytes().code(0x00).code(0x0f).number(1).number(2).text(), items + 1, "ends inside a MOVE"},
      {Bytes().code(0x13).number(1, 3).text(), items, "ends inside a date"},
      {Bytes().code(0x1f).number(1).number(2).text(), items, "ends inside an error"},
      {Bytes().code(0x82).label(0, "abc").text().substr(0, items + 3), items,
       "ends inside a LABEL"},
      {Bytes().code(0x82).code(0).code(255).number(1).text(), items, "ends inside a LABEL"},
      {Bytes().code(0x82).code(0).code(0).code(255).number(0xffffffff).text(), items,
       "ends inside a LABEL"},
      {Bytes().code(0x30).label(0, "a").number(1, 6).text(), items, "ends inside a cross-section"},
      {Bytes().code(0x32).label(0, "a").number(1, 4).number(1, 4).text(), items,
       "ends inside a cross-section"},
      {Bytes().code(0x05).text(), items, "the item code 0x05 is reserved"},
      {Bytes().code(0x00).code(0x0e).text(), items + 1, "the item code 0x0e is reserved"},
      {Bytes().code(0x14).text(), items, "the item code 0x14 is reserved"},
      {Bytes().code(0x1e).text(), items, "the item code 0x1e is reserved"},
      {Bytes().code(0x20).text(), items, "the item code 0x20 is reserved"},
      {Bytes().code(0x2f).text(), items, "the item code 0x2f is reserved"},
      {Bytes().code(0x34).text(), items, "the item code 0x34 is reserved"},
      {Bytes().code(0x3f).text(), items, "the item code 0x3f is reserved"},
      {Bytes().code(0x82).label(2, "a").point(0, 0, 0).end().text(), items,
       "the name takes off 2 bytes of the 0 it holds"},
      {Bytes()
           .code(0x82)
           .label(0, "ab")
           .point(0, 0, 0)
           .code(0x82)
           .code(0)
           .code(255)
           .number(0xffffffff)
           .code(0)
           .point(0, 0, 0)
           .end()
           .text(),
       items + 16, "takes off 4294967295 bytes of the 2"},
      {Bytes().code(0x40).label(0, "a").point(0, 0, 0).end().text(), items,
       "a LINE with no MOVE before it"},
      {Bytes()
           .code(0x82)
           .label(0, "a")
           .point(0, 0, 0)
           .code(0x82)
           .label(1, "")
           .point(0, 0, 0)
           .end()
           .text(),
       items + 15, "a station without a name"},
      {Bytes().code(0x1f).number(static_cast<std::uint32_t>(-1)).number(0, 16).end().text(), items,
       "a traverse of -1 legs"},
      {Bytes().end().code(0x00).text(), items + 2, "1 byte after the end mark"},
  };
  for (const auto& [bytes, offset, reason] : damaged) {
    SCOPED_TRACE(reason);
    try {
      read3dModel(bytes);
      ADD_FAILURE() << "accepted";
    } catch (const Model3dError& error) {
      EXPECT_EQ(error.offset(), offset) << error.what();
      const std::string what = error.what();
      // The colon and space belong to the comparison: without them, an expected offset of 3 would
      // also match byte 39.
      EXPECT_TRUE(what.starts_with("byte " + std::to_string(offset) + ": ")) << what;
      EXPECT_NE(what.find(reason), std::string::npos) << what;
    }
  }
}

// A small file that asks for a long name again and again is refused before its names outgrow it.
TEST(Model3d, RefusesNamesThatWouldOutgrowTheFile) {
  Bytes bytes;
  // The first station takes 2020 bytes and each repeat 16, so with header and end mark the file
  // has 34061. Its 2001 names of 2000 bytes would come to 4002000, well over 64 x 34061 = 2179904.
  bytes.code(0x82).label(0, std::string(2000, 'n')).point(0, 0, 0);
  for (int i = 0; i < 2000; ++i) bytes.code(0x82).label(0, "", true).point(0, 0, 0);
  try {
    read3dModel(bytes.end().text());
    ADD_FAILURE() << "accepted";
  } catch (const Model3dError& error) {
    EXPECT_NE(std::string(error.what()).find("more than 64 times the file's size"),
              std::string::npos)
        << error.what();
  }
  // The same name a little less often is read.
  Bytes fewer;
  fewer.code(0x82).label(0, std::string(2000, 'n')).point(0, 0, 0);
  for (int i = 0; i < 10; ++i) fewer.code(0x82).label(0, "", true).point(0, 0, 0);
  // Eleven names make 22000 bytes, and the file has 39 + 2020 + 10 x 16 + 2 = 2221, which allows
  // 142144.
  EXPECT_EQ(read3dModel(fewer.end().text()).stations.size(), 11u);
}

// Every cut of the file and every byte of it changed: refused inside the file, or read.
TEST(Model3d, SurvivesEveryCutAndEveryChangedByte) {
  const std::string good = everyItem().text();
  // Even the cut that takes off just the last byte must fail: the 0x00 left before it only sets
  // the style back from diving to normal.
  for (std::size_t length = 0; length < good.size(); ++length) {
    try {
      read3dModel(std::string_view(good).substr(0, length));
      ADD_FAILURE() << "a file cut at " << length << " was read";
    } catch (const Model3dError& error) {
      EXPECT_LE(error.offset(), length);
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Among these values, 0x0a ends a header line, 0x0f is a MOVE, 0x20 is reserved, 0x40 begins a
    // LINE and 0x80 a station. A changed file may still be valid, so both outcomes pass.
    for (const unsigned byte : {0x00u, 0x0au, 0x0fu, 0x20u, 0x40u, 0x7fu, 0x80u, 0xffu}) {
      std::string changed = good;
      changed[at] = static_cast<char>(byte);
      try {
        const CavernModel model = read3dModel(changed);
        for (const ModelStation& station : model.stations) {
          if (!station.name.empty()) {
            // Names are compared, not addresses, because a repeated name leads to its first
            // station.
            EXPECT_EQ(model.station(station.name)->name, station.name);
          }
        }
      } catch (const Model3dError& error) {
        // The offset may equal the size, as when a file stops before its end mark.
        EXPECT_LE(error.offset(), changed.size());
      }
    }
  }
}

TEST(Model3d, ReadsARegularFileOnly) {
  const TemporaryFolder temporary;
  const std::filesystem::path& folder = temporary.path();
  const std::string good = everyItem().text();
  writeFileAtomically(folder / "a.3d", good);
  EXPECT_EQ(read3dModelFile(folder / "a.3d"), read3dModel(good));
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // reader that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo((folder / "fifo.3d").c_str(), 0600), 0);
  EXPECT_THROW(read3dModelFile(folder / "fifo.3d"), FileError);
  EXPECT_THROW(read3dModelFile(folder), FileError);
  EXPECT_THROW(read3dModelFile(folder / "missing.3d"), FileError);
}

}  // namespace
}  // namespace korbi
