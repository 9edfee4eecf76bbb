#pragma once

#include <string>
#include <string_view>

namespace manager::collectors {

// The title of a Continue session. Continue asks the chat model to name a
// session after its first answer and stores what comes back; a reasoning
// model answers with its reasoning first ("<think>\nOkay, so I need to…",
// cut off before the closing tag), so a stored title may be nothing but
// reasoning. A title comes from what the person asked, never from reasoning.
class ContinueTitle final {
public:
  // `text` without reasoning blocks (<think>, <thinking>, <reasoning>,
  // <thought>, in any case): a block ends at its closing tag, an opening tag
  // never closed hides the rest, and a closing tag with no opening one hides
  // what comes before it (the model's template opened the block).
  [[nodiscard]] static std::string withoutReasoning(std::string_view text);
  // The line of a prompt that says what was asked: its first non-empty line
  // outside fenced code (Continue puts selected code above the question),
  // else its first line of code; without reasoning blocks, clipped.
  [[nodiscard]] static std::string ofPrompt(std::string_view prompt);
  // The session's title: its stored title without reasoning, unless nothing
  // is left of it or it is Continue's placeholder, then the first prompt's.
  [[nodiscard]] static std::string of(std::string_view stored, std::string_view firstPrompt);
};

} // namespace manager::collectors
