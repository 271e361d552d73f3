// Build tool: renders one drawing to a picture of the size asked.
//   ostrel_render_svg <drawing.svg> <picture.png|picture.jpg|picture.ico> <width> <height> [<seconds> [<count> <rate>]]
// PNGs and icons keep the drawing's transparency; JPEGs are flattened onto white. The
// same drawing always gives the same bytes.
//
// The frame time (seconds, 0 when left out) poses the drawing's moving groups:
// a group with a data-move attribute gets the moves it names prepended to its
// transform (or its opacity scaled), evaluated at that time. Every move is
// periodic over a loop of kLoopSeconds and rests at time 0, so the frame at 0
// is the still picture and the last frame of a loop leads back into the first.
//   data-move="bob <dx> <dy> [k]"        translate by (dx, dy) × sin(k·w)
//   data-move="sway <cx> <cy> <deg> [k]" rotate about (cx, cy) by deg × sin(k·w)
//   data-move="pulse <cx> <cy> <a> [k]"  scale about (cx, cy) by 1 + a × sin(k·w)
//   data-move="spin <cx> <cy> [k]"       rotate about (cx, cy) by k whole turns per loop
//   data-move="glow <a> [k]"             opacity × (1 − a × (1 − cos(k·w)) / 2)
//   data-move="blink <cy> <at>"          squeeze to 10 % about y = cy for 0.16 s from `at`
// with w = 2π × time / kLoopSeconds and k a whole number (1 when left out);
// several moves are joined with ";", the first applied outermost.
//
// With a count and a rate the tool writes `count` frames, frame i posed at
// seconds + i / rate, to the picture name with its "%03d" replaced by i: a
// clip's frames in one run (starting the toolkit once per frame would cost
// more than drawing the frames).

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

namespace {

constexpr double kLoopSeconds = 4.0;
constexpr double kBlinkSeconds = 0.16;

QString number(double value) { return QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'f', 4); }

struct Pose {
  QString transform;
  double opacity = 1;
};

// One move at `seconds`; nullopt for a move it cannot read.
std::optional<Pose> poseOf(const QString& move, double seconds) {
  const QStringList words = move.simplified().split(' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return Pose{};
  QList<double> n;
  for (qsizetype i = 1; i < words.size(); ++i) {
    bool ok = false;
    n.append(words[i].toDouble(&ok));
    if (!ok) return std::nullopt;
  }
  const QString& kind = words[0];
  auto k = [&](qsizetype at) { return n.size() > at ? n[at] : 1.0; };
  const double w = 2 * std::numbers::pi * seconds / kLoopSeconds;
  if (kind == "bob" && (n.size() == 2 || n.size() == 3)) {
    const double s = std::sin(k(2) * w);
    return Pose{QString("translate(%1 %2)").arg(number(n[0] * s), number(n[1] * s))};
  }
  if (kind == "sway" && (n.size() == 3 || n.size() == 4)) {
    return Pose{QString("rotate(%1 %2 %3)").arg(number(n[2] * std::sin(k(3) * w)), number(n[0]), number(n[1]))};
  }
  if (kind == "pulse" && (n.size() == 3 || n.size() == 4)) {
    const double s = 1 + n[2] * std::sin(k(3) * w);
    return Pose{QString("translate(%1 %2) scale(%3) translate(%4 %5)")
                    .arg(number(n[0]), number(n[1]), number(s), number(-n[0]), number(-n[1]))};
  }
  if (kind == "spin" && (n.size() == 2 || n.size() == 3)) {
    const double turns = std::fmod(k(2) * seconds / kLoopSeconds, 1.0);
    return Pose{QString("rotate(%1 %2 %3)").arg(number(turns * 360), number(n[0]), number(n[1]))};
  }
  if (kind == "glow" && (n.size() == 1 || n.size() == 2)) {
    return Pose{{}, 1 - n[0] * (1 - std::cos(k(1) * w)) / 2};
  }
  if (kind == "blink" && n.size() == 2) {
    const double into = std::fmod(seconds, kLoopSeconds) - n[1];
    if (into < 0 || into >= kBlinkSeconds) return Pose{};
    // Down and up again: fully shut halfway through.
    const double squeeze = 1 - 0.9 * std::sin(std::numbers::pi * into / kBlinkSeconds);
    return Pose{QString("translate(0 %1) scale(1 %2) translate(0 %3)")
                    .arg(number(n[0]), number(squeeze), number(-n[0]))};
  }
  return std::nullopt;
}

// The drawing with every data-move group posed at `seconds`; empty when a
// move cannot be read.
QByteArray posed(const QByteArray& drawing, double seconds, QString& error) {
  static const QRegularExpression moving(R"re(<g\b[^>]*\bdata-move="([^"]*)"[^>]*>)re");
  static const QRegularExpression transformAttr(R"re(\btransform="([^"]*)")re");
  static const QRegularExpression opacityAttr(R"re(\bopacity="([^"]*)")re");
  static const QRegularExpression moveAttr(R"re(\s*\bdata-move="[^"]*")re");
  QString text = QString::fromUtf8(drawing);
  QString out;
  qsizetype from = 0;
  for (auto it = moving.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch tag = it.next();
    QString transform, opacityText;
    double opacity = 1;
    for (const QString& move : tag.captured(1).split(';', Qt::SkipEmptyParts)) {
      const std::optional<Pose> pose = poseOf(move, seconds);
      if (!pose) {
        error = "cannot read the move \"" + move.trimmed() + "\"";
        return {};
      }
      if (!pose->transform.isEmpty()) transform += (transform.isEmpty() ? "" : " ") + pose->transform;
      opacity *= pose->opacity;
    }
    QString element = tag.captured(0);
    element.remove(moveAttr);
    if (const auto had = transformAttr.match(element); had.hasMatch()) {
      element.replace(had.capturedStart(), had.capturedLength(),
                      "transform=\"" + (transform.isEmpty() ? had.captured(1) : transform + " " + had.captured(1)) + "\"");
    } else if (!transform.isEmpty()) {
      element.insert(2, " transform=\"" + transform + "\"");
    }
    if (opacity != 1) {
      if (const auto had = opacityAttr.match(element); had.hasMatch()) {
        element.replace(had.capturedStart(), had.capturedLength(),
                        "opacity=\"" + number(had.captured(1).toDouble() * opacity) + "\"");
      } else {
        element.insert(2, " opacity=\"" + number(opacity) + "\"");
      }
    }
    out += QStringView(text).mid(from, tag.capturedStart() - from);
    out += element;
    from = tag.capturedEnd();
  }
  out += QStringView(text).mid(from);
  return out.toUtf8();
}

}  // namespace

namespace {

// Draws the drawing posed at `seconds` into `file`; false after telling why.
bool renderFrame(const QString& drawingName, const QByteArray& source, double seconds, const QString& file,
                 int width, int height) {
  QString moveError;
  const QByteArray text = posed(source, seconds, moveError);
  if (!moveError.isEmpty()) {
    std::fprintf(stderr, "ostrel_render_svg: %s: %s\n", qPrintable(drawingName), qPrintable(moveError));
    return false;
  }
  QSvgRenderer drawing(text);
  if (!drawing.isValid()) {
    std::fprintf(stderr, "ostrel_render_svg: cannot read %s\n", qPrintable(drawingName));
    return false;
  }
  const bool jpeg = file.endsWith(".jpg", Qt::CaseInsensitive);
  const bool icon = file.endsWith(".ico", Qt::CaseInsensitive);

  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  picture.fill(jpeg ? Qt::white : Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawing.render(&painter, QRectF(0, 0, width, height));
  }

  QImageWriter writer(file, jpeg ? "jpeg" : icon ? "ico" : "png");
  if (jpeg) {
    writer.setQuality(90);
    writer.setOptimizedWrite(true);
  }
  if (!writer.write(picture.convertToFormat(jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32))) {
    std::fprintf(stderr, "ostrel_render_svg: cannot write %s: %s\n", qPrintable(file),
                 qPrintable(writer.errorString()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool shapeOk = args.size() == 5 || args.size() == 6 || args.size() == 8;
  bool wideOk = false, highOk = false, timeOk = args.size() == 5, countOk = args.size() <= 6, rateOk = countOk;
  const int width = shapeOk ? args[3].toInt(&wideOk) : 0;
  const int height = shapeOk ? args[4].toInt(&highOk) : 0;
  const double seconds = shapeOk && args.size() >= 6 ? args[5].toDouble(&timeOk) : 0.0;
  const int count = args.size() == 8 ? args[6].toInt(&countOk) : 1;
  const double rate = args.size() == 8 ? args[7].toDouble(&rateOk) : 1.0;
  const bool sequence = args.size() == 8;
  if (!wideOk || !highOk || !timeOk || !countOk || !rateOk || width <= 0 || height <= 0 || !(seconds >= 0) ||
      count <= 0 || count > 10000 || !(rate > 0) || (sequence && !args[2].contains("%03d"))) {
    std::fprintf(stderr,
                 "usage: ostrel_render_svg <drawing.svg> <picture.png|.jpg|.ico> <width> <height> "
                 "[<seconds> [<count> <rate>]]\n");
    return 2;
  }
  QFile source(args[1]);
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "ostrel_render_svg: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  const QByteArray drawing = source.readAll();
  for (int i = 0; i < count; ++i) {
    QString file = args[2];
    if (sequence) file.replace("%03d", QString::number(i).rightJustified(3, '0'));
    if (!renderFrame(args[1], drawing, seconds + i / rate, file, width, height)) return 1;
  }
  return 0;
}
