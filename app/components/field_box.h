#pragma once

#include <QRectF>

class QPainter;

namespace components {

// The box every form input is drawn in: the input fill with a 1-px rounded
// outline, in the accent colour while the input is focused or open. `gap` is a
// stretch of the top border left out (a floated label sits there); empty for none.
void paintFieldBox(QPainter& painter, const QRectF& box, bool focused, const QRectF& gap = {});

} // namespace components
