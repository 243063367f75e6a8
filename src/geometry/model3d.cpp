#include "geometry/model3d.h"

#include <cstdint>
#include <optional>

#include "base/fileio.h"

namespace korbi {

Model3dError::Model3dError(std::size_t offset, const std::string& reason)
    : std::runtime_error("byte " + std::to_string(offset) + ": " + reason), offset_(offset) {}

namespace {

constexpr std::string_view kFileId = "Survex 3D Image File\n";

// Names and surveys are copied out of one shared buffer, item by item, so a small damaged file
// could ask for a long name thousands of times; real files hold less than this per byte.
constexpr std::size_t kNameBytesPerFileByte = 64;

// The item codes of format version 8.
enum : std::uint8_t {
  kStyleNormal = 0x00,  // also the end mark, when the style is normal already
  kStyleLast = 0x04,
  kMove = 0x0f,
  kNoDate = 0x10,  // to 0x13, the dates
  kDateRange = 0x13,
  kError = 0x1f,
  kSmallSection = 0x30,  // and 0x31, the last of a passage
  kLargeSection = 0x32,  // and 0x33
  kLine = 0x40,          // to 0x7f: the leg's flags in the low bits
  kLabel = 0x80,         // to 0xff: the station's flags in the low seven bits
};
constexpr unsigned kLineKeepsLabel = 0x20;
constexpr unsigned kLineFlags = kLegSurface | kLegDuplicate | kLegSplay;
constexpr unsigned kExtendedElevation = 0x80;

std::string hex(unsigned byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[(byte >> 4) & 0xf] + kDigits[byte & 0xf];
}

class Reader {
 public:
  explicit Reader(std::string_view bytes)
      : bytes_(bytes), nameBudget_(bytes.size() * kNameBytesPerFileByte) {}

  [[noreturn]] void refuse(std::size_t offset, const std::string& reason) const {
    throw Model3dError(offset, reason);
  }

  CavernModel read() {
    readHeader();
    // cavern's items take 13 to 20 bytes each, about as many stations as legs: room for most
    // files' items at once, so that the lists and the index rarely grow.
    const std::size_t items = left() / 24;
    model_.stations.reserve(items);
    model_.legs.reserve(items);
    model_.names.reserve(items);
    readItems();
    return std::move(model_);
  }

 private:
  std::size_t left() const { return bytes_.size() - at_; }

  // Refuses unless `count` more bytes of the item that started at `item_` are there.
  void need(std::size_t count, std::string_view what) const {
    if (left() < count) refuse(item_, "the file ends inside " + std::string(what));
  }

  std::uint8_t byte(std::string_view what) {
    need(1, what);
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }

  // Little-endian, `size` bytes.
  std::uint32_t unsignedNumber(std::size_t size, std::string_view what) {
    need(size, what);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes_[at_ + i])) << (8 * i);
    at_ += size;
    return value;
  }

  std::int32_t signedNumber(std::string_view what) {
    return static_cast<std::int32_t>(unsignedNumber(4, what));
  }

  double metres(std::string_view what) { return signedNumber(what) / 100.0; }

  ModelPoint point(std::string_view what) {
    ModelPoint at;
    at.x = metres(what);
    at.y = metres(what);
    at.z = metres(what);
    return at;
  }

  // A header line: the bytes up to the next line feed, which is passed.
  std::string_view headerLine(std::string_view what) {
    item_ = at_;
    const std::size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) refuse(item_, "the file ends inside " + std::string(what));
    const std::string_view line = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return line;
  }

  void readHeader() {
    if (!bytes_.starts_with(kFileId)) refuse(0, "not a Survex .3d file");
    at_ = kFileId.size();
    const std::string_view version = headerLine("the format version");
    if (version != "v8") {
      const std::string shown(version.substr(0, 16));
      refuse(item_, "the format version is \"" + shown + "\"; only v8 is read");
    }
    // Title, then coordinate system, separated by NUL bytes; items after them are for later
    // versions of the format to add.
    std::string_view metadata = headerLine("the title");
    const std::size_t titleEnd = metadata.find('\0');
    model_.title = std::string(metadata.substr(0, titleEnd));
    if (titleEnd != std::string_view::npos) {
      metadata.remove_prefix(titleEnd + 1);
      model_.coordinateSystem = std::string(metadata.substr(0, metadata.find('\0')));
    }
    headerLine("the time it was made");
    item_ = at_;
    if (byte("the file's flags") & kExtendedElevation) model_.extendedElevation = true;
  }

  // Takes bytes off the end of the label and appends bytes from the file.
  void readLabel(std::string_view what) {
    std::size_t drop = 0;
    std::size_t append = 0;
    if (const std::uint8_t both = byte(what); both != 0) {
      drop = both >> 4;
      append = both & 0x0f;
    } else {
      drop = byte(what);
      if (drop == 0xff) drop = unsignedNumber(4, what);
      append = byte(what);
      if (append == 0xff) append = unsignedNumber(4, what);
    }
    if (drop > label_.size())
      refuse(item_, "the name takes off " + std::to_string(drop) + " bytes of the " +
                        std::to_string(label_.size()) + " it holds");
    need(append, what);
    label_.resize(label_.size() - drop);
    label_.append(bytes_.substr(at_, append));
    at_ += append;
  }

  // The label, copied into the model.
  std::string keptLabel() {
    if (label_.size() > nameBudget_)
      refuse(item_, "the names would take more than " + std::to_string(kNameBytesPerFileByte) +
                        " times the file's size");
    nameBudget_ -= label_.size();
    return label_;
  }

  void readItems() {
    bool normalStyle = false;
    std::optional<ModelPoint> pen;  // where the last MOVE or LINE ended
    while (true) {
      item_ = at_;
      if (left() == 0) refuse(item_, "the file ends before its end mark");
      const std::uint8_t code = byte("an item");
      if (code == kStyleNormal) {
        if (normalStyle) break;
        normalStyle = true;
      } else if (code <= kStyleLast) {
        normalStyle = false;
      } else if (code == kMove) {
        pen = point("a MOVE");
      } else if (code >= kNoDate && code <= kDateRange) {
        // The legs' survey dates: none, a day, a day and a span of days, or two days.
        constexpr std::size_t kDateBytes[] = {0, 2, 3, 4};
        const std::size_t size = kDateBytes[code - kNoDate];
        need(size, "a date");
        at_ += size;
      } else if (code == kError) {
        TraverseError error;
        const std::int32_t legs = signedNumber("an error");
        if (legs < 0) refuse(item_, "a traverse of " + std::to_string(legs) + " legs");
        error.legs = legs;
        error.length = metres("an error");
        error.error = metres("an error");
        error.horizontalError = metres("an error");
        error.verticalError = metres("an error");
        model_.traverseErrors.push_back(error);
      } else if (code >= kSmallSection && code < kSmallSection + 4) {
        // Passage dimensions at a station: not positions, so not kept, but they move the label.
        readLabel("a cross-section");
        need(code < kLargeSection ? 8 : 16, "a cross-section");
        at_ += code < kLargeSection ? 8 : 16;
      } else if (code >= kLine && code < kLabel) {
        if (!(code & kLineKeepsLabel)) readLabel("a LINE");
        ModelLeg leg;
        leg.to = point("a LINE");
        if (!pen) refuse(item_, "a LINE with no MOVE before it");
        leg.from = *pen;
        leg.survey = keptLabel();
        // Bits the format reserves say nothing about where the leg lies.
        leg.flags = code & kLineFlags;
        pen = leg.to;
        model_.legs.push_back(std::move(leg));
      } else if (code >= kLabel) {
        readLabel("a LABEL");
        ModelStation station;
        station.at = point("a LABEL");
        station.flags = code & 0x7fu;
        if (label_.empty() && !station.has(kStationAnonymous))
          refuse(item_, "a station without a name");
        station.name = keptLabel();
        model_.addStation(std::move(station));
      } else {
        refuse(item_, "the item code " + hex(code) + " is reserved");
      }
    }
    if (left() != 0)
      refuse(at_,
             std::to_string(left()) + (left() == 1 ? " byte" : " bytes") + " after the end mark");
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::size_t item_ = 0;  // where the item being read starts
  std::size_t nameBudget_;
  std::string label_;
  CavernModel model_;
};

}  // namespace

CavernModel read3dModel(std::string_view bytes) { return Reader(bytes).read(); }

CavernModel read3dModelFile(const std::filesystem::path& path) {
  return read3dModel(readRegularFile(path));
}

}  // namespace korbi
