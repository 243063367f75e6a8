#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QQuickImageProvider>
#include <QString>
#include <memory>
#include <vector>

#include "geometry/mapsurvey.h"
#include "survey/section.h"

namespace korbi {

// What a section card shows, computed once when the section is decoded: sections never change
// afterwards, and the page rebuilds on every console line. The sketch waits until the card is
// first shown.
struct SectionCardData {
  std::shared_ptr<const Section> section;
  QString name;
  QString subtitle;     // "#" and the count of shots minus one
  QString date;         // yyyy-MM-dd
  bool isNew = false;   // not in the previous transfer of the same instrument
  int flaggedLegs = 0;  // legs that fail a leg check
  // Names the sketch's image for as long as the program runs. No later card takes it again, so
  // an image Qt cached for an earlier read is never shown for another section.
  quint64 sketchKey = 0;
  // The sketch's stations in drawing units: empty until the card is first shown.
  std::vector<MapPoint> sketch;
};

SectionCardData makeSectionCardData(std::shared_ptr<const Section> section, bool isNew = false);

// The sketch document as the card draws it: the document of `sketch`, leaving out the stations
// that have no coordinates (QtSvg would draw them at the origin).
QByteArray sketchDocument(const std::vector<MapPoint>& sketch);

// The document drawn at the size an image asks for: fitted into `requestedSize` keeping its
// proportions, or at its own size when none is asked. `naturalSize` receives its own size.
QImage renderSketch(const QByteArray& document, const QSize& requestedSize,
                    QSize* naturalSize = nullptr);

class SectionCardModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    SubtitleRole,
    DateRole,
    SketchSourceRole,
    IsNewRole,
    FlaggedLegsRole,
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void clear();
  void append(std::shared_ptr<const Section> section, bool isNew = false);
  const std::vector<SectionCardData>& cards() const { return cards_; }

  // The sketch document of the card with this key, its stations made on the first call; empty
  // when no card has the key (it belonged to an earlier read).
  QByteArray sketchDocumentFor(quint64 key);

 private:
  std::vector<SectionCardData> cards_;
};

// "image://sketch/KEY": the sketch of the card with that key, drawn from its document when an
// image asks for it, so no card keeps the document or an encoded copy of it. Each sketch gets a
// texture of its own: the first image put in Qt Quick's shared texture atlas makes the whole
// atlas (8 MiB with OpenGL), which the window needs for nothing else. Images ask from the thread
// that owns the cards (they load synchronously).
class SectionSketchProvider : public QQuickImageProvider {
 public:
  static constexpr const char* kName = "sketch";

  explicit SectionSketchProvider(SectionCardModel& cards);
  // Null when no card has the key.
  QQuickTextureFactory* requestTexture(const QString& id, QSize* size,
                                       const QSize& requestedSize) override;

 private:
  SectionCardModel* cards_;
};

}  // namespace korbi
