#include "manager/collectors/file_ingestor.h"

#include "manager/collectors/batch_writer.h"
#include "manager/collectors/document_shape.h"
#include "manager/collectors/ingestion_batch.h"
#include "manager/collectors/log_parser.h"
#include "manager/collectors/text_bits.h"
#include "manager/collectors/unterminated_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace manager::collectors {

namespace {

constexpr std::int64_t kChunkBytes = FileIngestor::kMaxLineBytes + 1;
constexpr std::int64_t kHeadBytes = 1024;
constexpr std::size_t kDocumentBlockBytes = std::size_t{1} << 20;

} // namespace

FileIngestor::FileIngestor(std::string collectorId, std::optional<std::string> agentId,
                           LogFile file, std::vector<char>& buffer, LineHash lineHash,
                           UnterminatedLines* unterminated)
    : collectorId_(std::move(collectorId)), agentId_(std::move(agentId)), file_(std::move(file)),
      lineHash_(lineHash), unterminated_(unterminated), cursor_(file_.stored), buffer_(buffer) {}

FileIngestor::~FileIngestor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool FileIngestor::open() {
  if (file_.parser->readsWholeFiles() && file_.now.size > DocumentShape::kMaxBytes) {
    return true; // skipped unread, see readDocument()
  }
  // O_NONBLOCK: a FIFO put in the file's place since the listing would
  // otherwise hold the open until something writes to it. (A regular file
  // reads the same either way.)
  fd_ = ::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd_ < 0) {
    result_.unreadable = std::strerror(errno);
    return false;
  }
  // What was opened, which may have changed since the poll listed it.
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    result_.unreadable = "not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  file_.now = FileCursor::of(info);
  if (!file_.parser->readsWholeFiles() && cursor_.known &&
      (cursor_.inode != file_.now.inode || file_.now.size < cursor_.offset ||
       (cursor_.offset > 0 &&
        headHash(std::min(cursor_.offset, kHeadBytes)) != cursor_.headHash))) {
    cursor_ = FileCursor{true, 0, 0, 0, file_.now.inode, FileCursor::kChainSeed, 0};
    result_.restarted = true;
  } else if (!cursor_.known) {
    cursor_ = FileCursor{};
  }
  return true;
}

bool FileIngestor::readChunk(StatementCache& reader, InFlight& inFlight, BatchWriter& writer,
                             std::uint64_t transaction, std::size_t fileIndex,
                             const std::atomic<bool>* stop) {
  if (done_) {
    return false;
  }
  const Sink sink{reader, inFlight, writer, transaction, fileIndex, stop};
  const bool more = file_.parser->readsWholeFiles() ? readDocument(sink) : readLines(sink);
  done_ = !more;
  return more;
}

void FileIngestor::restore(const Position& position) {
  cursor_ = position.cursor;
  result_ = position.result;
  done_ = false;
}

void FileIngestor::submit(const Sink& sink, std::shared_ptr<IngestionBatch> batch,
                          std::int64_t bytes, const FileCursor& next) {
  batch->finishParsing();
  result_.malformed += batch->malformed();
  sink.writer.submit(sink.transaction, sink.fileIndex, bytes,
                     [batch = std::move(batch), agentId = agentId_.value_or(""),
                      collectorId = collectorId_, path = file_.path,
                      next](StatementCache& writer, RollupMaintainer& rollups) {
                       batch->flush(writer, rollups);
                       FileCursor::save(writer, agentId, collectorId, path, next);
                       return batch->eventsWritten();
                     });
}

std::size_t FileIngestor::readInto(std::int64_t offset, std::size_t length, char* into) const {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, into + got, length - got,
                              static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

std::string_view FileIngestor::readAt(std::int64_t offset, std::int64_t length,
                                      std::vector<char>& into) const {
  const auto wanted = static_cast<std::size_t>(length);
  // Never empty: an empty file still gives parsers a real (if empty) text.
  // The padding lets a document's parser read it in place (see LogParser).
  if (into.size() < wanted + LogParser::kDocumentPadding) {
    into.resize(wanted + LogParser::kDocumentPadding);
  }
  return {into.data(), readInto(offset, wanted, into.data())};
}

std::uint64_t FileIngestor::headHash(std::int64_t length) const {
  std::vector<char> head;
  return TextBits::hash(readAt(0, std::min(length, kHeadBytes), head));
}

// The offset of the first newline in [from, to), read a block at a time.
std::optional<std::int64_t> FileIngestor::findNewline(std::int64_t from, std::int64_t to) const {
  constexpr std::int64_t kBlockBytes = 1 << 20;
  std::vector<char> block;
  while (from < to) {
    const std::string_view got = readAt(from, std::min(kBlockBytes, to - from), block);
    if (got.empty()) {
      break;
    }
    if (const void* hit = std::memchr(got.data(), '\n', got.size())) {
      return from + (static_cast<const char*>(hit) - got.data());
    }
    from += static_cast<std::int64_t>(got.size());
  }
  return std::nullopt;
}

std::optional<std::string_view> FileIngestor::readWholeDocument() {
  const auto size = static_cast<std::size_t>(file_.now.size);
  if (fd_ < 0) {
    return std::nullopt; // larger than DocumentShape::kMaxBytes: not opened
  }
  // Reserved, not filled: only the blocks read take memory, so a document
  // refused at its first block costs that block.
  buffer_.reserve(size + LogParser::kDocumentPadding);
  DocumentShape shape;
  std::size_t got = 0;
  for (;;) {
    const std::size_t block = std::min(kDocumentBlockBytes, size - got);
    buffer_.resize(std::max(buffer_.size(), got + block + LogParser::kDocumentPadding));
    const std::size_t n = readInto(static_cast<std::int64_t>(got), block, buffer_.data() + got);
    if (!shape.feed({buffer_.data() + got, n})) {
      result_.bytesRead = static_cast<std::int64_t>(got + n);
      return std::nullopt;
    }
    got += n;
    if (n < block || got == size) {
      break;
    }
  }
  return std::string_view(buffer_.data(), got);
}

bool FileIngestor::readDocument(const Sink& sink) {
  const FileCursor& before = file_.stored;
  const FileCursor& now = file_.now;
  const std::optional<std::string_view> read = readWholeDocument();
  const std::string_view content = read.value_or(std::string_view());
  // The whole document is the record: a partly written one fails to parse
  // and is read again once its writer changed it further.
  FileCursor next = now;
  next.chain = read ? lineHash_(content, FileCursor::kChainSeed) : 0;
  next.headHash = TextBits::hash(content.substr(0, static_cast<std::size_t>(kHeadBytes)));
  // Touched but not changed (the same bytes written again): nothing to read.
  const bool sameBytes =
      read && before.known && before.chain == next.chain && before.size == now.size;
  const SourceFile source{collectorId_, file_.path, now.modifiedMs};
  auto batch = std::make_shared<IngestionBatch>(sink.reader, sink.inFlight, collectorId_, agentId_);
  if (!read) {
    // Beyond a bound: counted once for this version, and not read again
    // until it changes.
    batch->countMalformed();
  } else if (!sameBytes) {
    ++result_.linesRead;
    file_.parser->parse(source, content, TextBits::hex(next.chain), *batch);
    result_.bytesRead = static_cast<std::int64_t>(content.size());
  }
  submit(sink, std::move(batch), result_.bytesRead, next);
  return false;
}

bool FileIngestor::readLines(const Sink& sink) {
  const std::int64_t size = file_.now.size;
  if (cursor_.offset >= size) {
    return false;
  }
  const std::string_view chunk =
      readAt(cursor_.offset, std::min(kChunkBytes, size - cursor_.offset), buffer_);
  std::size_t end = chunk.rfind('\n');
  std::int64_t skipped = 0;
  if (end == std::string_view::npos) {
    if (static_cast<std::int64_t>(chunk.size()) < kChunkBytes) {
      return false; // a line still being written: wait for its end
    }
    // A line longer than any log line should be: skip to its end, going on
    // from where an earlier poll's search stopped.
    std::int64_t scan = cursor_.offset + static_cast<std::int64_t>(chunk.size());
    if (unterminated_ != nullptr) {
      scan = std::max(scan, unterminated_->searchedTo(file_.path, cursor_.offset).value_or(0));
    }
    const std::optional<std::int64_t> newline = findNewline(scan, size);
    if (!newline) {
      if (unterminated_ != nullptr) {
        unterminated_->remember(file_.path, cursor_.offset, size);
      }
      return false; // its end is not written yet
    }
    if (unterminated_ != nullptr) {
      unterminated_->forget(file_.path);
    }
    skipped = *newline + 1 - cursor_.offset;
  }
  std::string_view lines =
      end == std::string_view::npos ? std::string_view() : chunk.substr(0, end + 1);
  const SourceFile source{collectorId_, file_.path, file_.now.modifiedMs};
  FileCursor next = cursor_;
  auto batch = std::make_shared<IngestionBatch>(sink.reader, sink.inFlight, collectorId_, agentId_);
  std::size_t pos = 0;
  std::size_t counted = 0;
  bool stopped = false;
  while (pos < lines.size()) {
    if (++counted % kStopCheckLines == 0 && sink.stop != nullptr && sink.stop->load()) {
      // Asked to stop: the chunk ends before this line, which is read from
      // its start next time.
      lines = lines.substr(0, pos);
      stopped = true;
      break;
    }
    const std::size_t eol = lines.find('\n', pos);
    std::string_view line = lines.substr(pos, eol - pos);
    pos = eol + 1;
    next.chain = lineHash_(line, next.chain) * 31 + 1;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (static_cast<std::int64_t>(line.size()) > kMaxLineBytes) {
      batch->countMalformed();
      continue;
    }
    if (!line.empty()) {
      ++result_.linesRead;
      file_.parser->parse(source, line, TextBits::hex(next.chain), *batch);
    }
  }
  if (skipped > 0) {
    batch->countMalformed();
  }
  next.known = true;
  next.offset = cursor_.offset + static_cast<std::int64_t>(lines.size()) + skipped;
  next.size = size;
  next.modifiedMs = file_.now.modifiedMs;
  next.inode = file_.now.inode;
  if (stopped || static_cast<std::int64_t>(chunk.size()) == kChunkBytes) {
    // Complete lines may follow: should the pass end here, the file must
    // not look unchanged to the next one, which reads on from this offset.
    next.modifiedMs = FileCursor::kReadOn;
  }
  if (cursor_.offset < kHeadBytes) {
    next.headHash = headHash(std::min(next.offset, kHeadBytes));
  }
  submit(sink, std::move(batch), static_cast<std::int64_t>(lines.size()), next);
  result_.bytesRead += next.offset - cursor_.offset;
  cursor_ = next;
  return cursor_.offset < size;
}

} // namespace manager::collectors
