/*
 * Formats what ingest prints. gauge draws a bracketed bar with a percentage, and bar fits that
 * gauge and the byte and file counts into a column budget by dropping parts. summary builds the
 * closing line, and skippedFiles lists the files with the most skipped lines, their paths made
 * printable and shortened from the front.
 */
#include "manager/runtime/ingest_report.h"

#include "manager/collectors/ingestion_pass.h"
#include "manager/util/display_width.h"

#include <algorithm>
#include <cstdio>

namespace manager::runtime {

namespace {

using util::DisplayWidth;

// Decimal megabytes with one decimal place: 212400000 bytes gives "212.4".
std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

// A path as one line of plain text: a control character in a file name must
// not move the cursor.
std::string printable(std::string text) {
  // Bytes below 0x20 and DEL become '?'; bytes from 0x80 up are kept, so UTF-8 names stay intact.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return text;
}

// The end of `path` in at most `columns` display columns, "..." before it.
std::string pathEnd(const std::string& path, std::size_t columns) {
  // A budget of 0 means no limit.
  if (columns == 0 || DisplayWidth::of(path) <= columns) {
    return path;
  }
  // Tries each later start that is not a UTF-8 continuation byte (10xxxxxx), so the kept end
  // begins on a whole character; the first one that fits beside "..." is the longest end that
  // fits.
  for (std::size_t at = 1; at < path.size(); ++at) {
    if ((static_cast<unsigned char>(path[at]) & 0xC0) != 0x80 &&
        DisplayWidth::of(path.substr(at)) + 3 <= columns) {
      return "..." + path.substr(at);
    }
  }
  // When no end fits beside the dots, for instance in a budget of three columns or less, the
  // path's start clipped to the budget is returned instead.
  return DisplayWidth::clipped(path, columns);
}

} // namespace

std::string IngestReport::gauge(std::int64_t done, std::int64_t total, int barWidth) {
  // A total of 0 or less reads as all done; the clamp keeps a done count above the total from
  // overfilling the bar.
  const double share =
      total <= 0 ? 1.0
                 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  const auto width = static_cast<std::size_t>(std::max(barWidth, 0));
  // The filled count truncates: 31% of 30 columns is 9.3, giving 9 '#' and 21 '.'.
  const auto filled = static_cast<std::size_t>(share * static_cast<double>(width));
  std::string bar(width, '.');
  bar.replace(0, filled, filled, '#');
  char text[64];
  // With no room for a bar only the share is printed, e.g. "100%".
  if (width == 0) {
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(share * 100));
  } else {
    std::snprintf(text, sizeof text, "[%s] %3d%%", bar.c_str(), static_cast<int>(share * 100));
  }
  return text;
}

std::string IngestReport::bar(const collectors::IngestProgress& progress, int columns,
                              bool finished) {
  const std::string bytes =
      finished ? megabytes(progress.bytesDone) + " MB"
               : megabytes(progress.bytesDone) + "/" + megabytes(progress.bytesTotal) + " MB";
  const std::string files = finished ? std::to_string(progress.filesDone) + " files"
                                     : std::to_string(progress.filesDone) + "/" +
                                           std::to_string(progress.filesTotal) + " files";
  // A finished pass shows 1 of 1, i.e. 100%, whatever bytes are still unread.
  const std::int64_t done = finished ? 1 : progress.bytesDone;
  const std::int64_t total = finished ? 1 : progress.bytesTotal;
  const std::string full = bytes + "  " + files;
  // Without a column limit the bar takes its full width and both counts follow it.
  if (columns <= 0) {
    return gauge(done, total) + "  " + full;
  }
  // The room the line may take, and what the gauge needs beside its bar.
  const int room = columns - 1;
  constexpr int kGaugeText = 7; // "[", "] 100%"
  // Tries three tails, from most to least: both counts, the bytes alone, then nothing. The first
  // tail that leaves room for a bar of at least kLeastBarWidth wins, with the bar capped at
  // kBarWidth. With 60 columns, room is 59, and a 30-character full tail needs 7+2+30=39, leaving
  // a bar of 20.
  for (const std::string& tail : {full, bytes, std::string()}) {
    const int rest = kGaugeText + (tail.empty() ? 0 : 2 + static_cast<int>(tail.size()));
    const int barWidth = std::min(kBarWidth, room - rest);
    if (barWidth >= kLeastBarWidth) {
      return gauge(done, total, barWidth) + (tail.empty() ? "" : "  " + tail);
    }
  }
  return gauge(done, total, std::max(room - kGaugeText, 0)); // 0: "100%" alone
}

std::string IngestReport::summary(const collectors::IngestProgress& progress,
                                  std::int64_t skippedLines, double seconds) {
  // Stays empty when nothing was skipped, so the %s below adds nothing.
  char skipped[64] = "";
  if (skippedLines > 0) {
    std::snprintf(skipped, sizeof skipped, ", %lld unreadable lines skipped",
                  static_cast<long long>(skippedLines));
  }
  char text[200];
  // The file count is filesTotal, the files listed, while the megabytes are those read.
  std::snprintf(text, sizeof text,
                "ingested %lld files (%s MB read, %lld events written%s) in %.1f s",
                static_cast<long long>(progress.filesTotal), megabytes(progress.bytesDone).c_str(),
                static_cast<long long>(progress.events), skipped, seconds);
  return text;
}

std::vector<std::string> IngestReport::skippedFiles(const collectors::IngestProgress& progress,
                                                    const std::string& logPath, int columns) {
  std::vector<std::string> lines;
  // A column count of 0 gives a room of 0, which pathEnd treats as no limit.
  const auto room = static_cast<std::size_t>(std::max(columns - 1, 0));
  for (const collectors::SkippedLines& file : progress.mostSkipped) {
    const std::string head =
        "  " + std::to_string(file.lines) + (file.lines == 1 ? " line" : " lines") + " skipped in ";
    // The path always gets at least 12 columns, even when the head nearly fills the room: a
    // 24-column head with room 40 leaves 16, and with room 20 still 12.
    const std::size_t pathRoom = room == 0 ? 0 : std::max(room, head.size() + 12) - head.size();
    lines.push_back(head + pathEnd(printable(file.path), pathRoom));
  }
  // With no file named, the pointer to the log is left out too.
  if (lines.empty()) {
    return lines;
  }
  // How many files with skipped lines were not named above.
  const std::int64_t more = progress.filesSkippedIn - static_cast<std::int64_t>(lines.size());
  const std::string where = (more > 0 ? "and " + std::to_string(more) + " more; every" : "every") +
                            std::string(" file with skipped lines is named in ") +
                            (logPath.empty() ? "the log" : printable(logPath));
  // Wrapped two columns narrower to leave space for the indent; the max with 3 keeps the width at
  // least 1 in a tiny room.
  for (std::string& line :
       DisplayWidth::wrapped(where, room == 0 ? 0 : std::max(room, std::size_t{3}) - 2)) {
    lines.push_back("  " + line);
  }
  return lines;
}

} // namespace manager::runtime
