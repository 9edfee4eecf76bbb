// Figures are drawn in the face of the letters beside them: every face the
// application builds (the bundled sans and mono faces and the platform's own
// monospaced face of the waterfall) draws "16.9m" and "09:05:07" in one face,
// at the height of its capitals, and a monospaced one gives every character
// the same advance. A generic family name passed over in favour of the emoji
// face put the digits in that face: wide, small and faint ("1 6 . 9 m").

#include "theme/app_fonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using theme::AppFonts;

struct Face {
  const char* name;
  QFont font;
  bool monospaced;
};

std::vector<Face> faces() {
  return {
      {"sans 12", AppFonts::sans(12), false},
      {"sans 9 bold", AppFonts::sans(9, 700), false},
      {"mono 11 (title bar, task header)", AppFonts::mono(11), true},
      {"mono 20 semi-bold (KPI values)", AppFonts::mono(20, 600), true},
      {"system mono 9 (waterfall axis and bar durations)", AppFonts::systemMono(9), true},
      {"system mono 10 (waterfall row labels, popup times)", AppFonts::systemMono(10), true},
      {"system mono 12 semi-bold (waterfall statistics)", AppFonts::systemMono(12, 600), true},
  };
}

// The faces that draw `text` in `font`, in order of use.
std::set<QString> facesDrawing(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::set<QString> families;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    families.insert(run.rawFont().familyName());
  }
  return families;
}

// The height of the ink of `text` drawn black on white at a large enough
// canvas, in pixels (0 when nothing is drawn).
int inkHeight(const QString& text, const QFont& font) {
  QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, 56), text);
  }
  int top = image.height();
  int bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return bottom < 0 ? 0 : bottom - top + 1;
}

TEST(AppFonts, FiguresAreDrawnInTheFaceOfTheLettersBesideThem) {
  for (const Face& face : faces()) {
    SCOPED_TRACE(face.name);
    for (const QString& text :
         {QStringLiteral("16.9m Duration"), QStringLiteral("09:05:07 EDIT")}) {
      const std::set<QString> drawnIn = facesDrawing(text, face.font);
      ASSERT_EQ(drawnIn.size(), 1u) << text.toStdString() << " is drawn in several faces, first "
                                    << drawnIn.begin()->toStdString();
      EXPECT_NE(*drawnIn.begin(), AppFonts::kEmoji);
    }
  }
}

TEST(AppFonts, FiguresStandAsHighAsCapitalsAndMonospacedFacesKeepOnePitch) {
  for (const Face& face : faces()) {
    SCOPED_TRACE(face.name);
    const int figures = inkHeight(QStringLiteral("0123456789"), face.font);
    const int capitals = inkHeight(QStringLiteral("HEFT"), face.font);
    ASSERT_GT(capitals, 0);
    EXPECT_GE(figures, capitals * 0.85) << "figures " << figures << " px, capitals " << capitals;
    if (!face.monospaced) {
      continue;
    }
    const QFontMetricsF metrics(face.font);
    const qreal pitch = metrics.horizontalAdvance(QLatin1Char('0'));
    for (const QChar c : QStringLiteral("123456789.:msEDIT")) {
      EXPECT_NEAR(metrics.horizontalAdvance(c), pitch, 0.01) << QString(c).toStdString();
    }
    EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("16.9m")), 5 * pitch, 0.05);
  }
}

} // namespace
