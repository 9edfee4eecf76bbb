#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>
#include <QString>

class QWidget;

namespace test_support {

// The colour seen when `over` (with its alpha) is painted on an opaque `under`.
[[nodiscard]] QRgb blend(QRgb over, QRgb under);

// Whether two opaque colours differ by at most `tolerance` in every channel.
[[nodiscard]] bool near(QRgb a, QRgb b, int tolerance = 3);

// "#rrggbb", for readable failure messages.
[[nodiscard]] QString hex(QRgb color);

// The widget rendered at device pixel ratio 1.
[[nodiscard]] QImage render(QWidget& widget);

// Saves the image under the test output folder and returns the file's path.
QString saveForEyes(const QImage& image, const QString& name);

} // namespace test_support
