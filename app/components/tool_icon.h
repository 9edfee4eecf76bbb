#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace components {

// A coding tool's logo contained in a size-by-size square; when the tool has no
// logo, or the logo cannot be read, the tool's Material Icons glyph in its
// brand colour instead.
class ToolIcon final : public QWidget {
public:
  ToolIcon(QString tool, int size, QWidget* parent = nullptr);
  // `assetRoot` is the folder the brand's asset paths are relative to; the
  // application's own assets live under ":/".
  ToolIcon(QString tool, int size, QString assetRoot, QWidget* parent = nullptr);

  void setTool(const QString& tool);
  [[nodiscard]] const QString& tool() const { return tool_; }
  [[nodiscard]] int iconSize() const { return size_; }
  // Whether the logo is shown (false: the fallback glyph).
  [[nodiscard]] bool showsLogo() const { return !logo_.isNull(); }
  // The glyph name drawn when no logo is shown.
  [[nodiscard]] QString fallbackGlyph() const;

  [[nodiscard]] QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void loadLogo();
  void paintMaterialFallback(QPainter& painter) const;

  QString tool_;
  int size_;
  QString assetRoot_;
  QPixmap logo_;
};

} // namespace components
