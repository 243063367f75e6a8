#include "session/cavemodels.h"

namespace korbi {
QString countText(std::size_t count, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

QHash<int, QByteArray> CaveSurveyRow::roleNames() {
  return {{Survey, "survey"},
          {Section, "section"},
          {Name, "name"},
          {Facts, "facts"},
          {Details, "details"},
          {Marks, "marks"},
          {Origin, "origin"},
          {Apart, "apart"},
          {WaterLevel, "waterLevel"},
          {Team, "team"},
          {Declination, "declination"},
          {Joined, "joined"},
          {SplitOff, "splitOff"}};
}

QVariant CaveSurveyRow::value(int role) const {
  switch (role) {
    case Survey:
      return survey;
    case Section:
      return section;
    case Name:
      return name;
    case Facts:
      return facts;
    case Details:
      return details;
    case Marks:
      return marks;
    case Origin:
      return origin;
    case Apart:
      return apart;
    case WaterLevel:
      return waterLevel;
    case Declination:
      return declination;
    case Team:
      return team;
    case Joined:
      return joined;
    case SplitOff:
      return splitOff;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveTieRow::roleNames() {
  return {{First, "first"}, {Second, "second"}, {Text, "text"}};
}

QVariant CaveTieRow::value(int role) const {
  switch (role) {
    case First:
      return first;
    case Second:
      return second;
    case Text:
      return text;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveLoopRow::roleNames() {
  return {{Number, "number"}, {Text, "text"},       {Heading, "heading"}, {Surveys, "surveys"},
          {Path, "path"},     {Verdict, "verdict"}, {Bad, "bad"}};
}

QVariant CaveLoopRow::value(int role) const {
  switch (role) {
    case Number:
      return number;
    case Text:
      return text;
    case Heading:
      return heading;
    case Surveys:
      return surveys;
    case Path:
      return path;
    case Verdict:
      return verdict;
    case Bad:
      return bad;
    default:
      return {};
  }
}

QHash<int, QByteArray> CaveSuspectRow::roleNames() {
  return {{Text, "text"}, {Survey, "survey"},     {Leg, "leg"},
          {What, "what"}, {Recorded, "recorded"}, {Suggested, "suggested"}};
}

QVariant CaveSuspectRow::value(int role) const {
  switch (role) {
    case Text:
      return text;
    case Survey:
      return survey;
    case Leg:
      return leg;
    case What:
      return QString::fromStdString(std::string(correctionWord(correction)));
    case Recorded:
      return recorded;
    case Suggested:
      return suggested;
    default:
      return {};
  }
}

}  // namespace korbi
