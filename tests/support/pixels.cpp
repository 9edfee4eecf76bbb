/*
 * Helpers for pixel checks on widgets: blending a translucent colour over an opaque one, comparing
 * colours channel by channel within a tolerance, naming a colour in hex, grabbing a widget as an
 * RGB32 image, and saving an image under the test output directory.
 */
#include "support/pixels.h"

#include <QDir>
#include <QWidget>

#include <cstdlib>

namespace test_support {

// Blends by the top colour's alpha with rounding: alpha 128 gives a of about 0.502, so white over
// black is 255 times 0.502 plus 0.5, which truncates to 128.
QRgb blend(QRgb over, QRgb under) {
  const double a = qAlpha(over) / 255.0;
  const auto mix = [a](int top, int bottom) {
    return static_cast<int>(top * a + bottom * (1 - a) + 0.5);
  };
  return qRgb(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)),
              mix(qBlue(over), qBlue(under)));
}

// Alpha is ignored; the tolerance bounds red, green and blue each on its own.
bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString hex(QRgb color) {
  return QColor(color).name();
}

QImage render(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString saveForEyes(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(QUILLMARK_TEST_OUTPUT_DIR);
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name;
  image.save(path);
  return path;
}

} // namespace test_support
