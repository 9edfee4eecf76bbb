#pragma once

#include <QString>
#include <QStringList>

class QLabel;

namespace test_support {

// Titles as a user may type them that a label guessing rich text would
// mangle: tags vanish or turn bold, entities are decoded, "<" eats the rest.
[[nodiscard]] const QStringList& markupLikeTitles();

// Whether the label draws exactly what a plain-text label with the same text,
// font, palette, alignment and size draws: its text is not read as markup.
[[nodiscard]] bool drawsAsPlainText(QLabel& label);

// Whether a label that guessed the format would draw `text` differently from
// plain text (so a table entry can tell a plain label from a guessing one).
[[nodiscard]] bool guessingWouldChange(const QString& text);

} // namespace test_support
