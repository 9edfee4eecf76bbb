/*
 * Reads one value of the current row through a Prepared, keeping only a pointer and a column
 * index. Every getter therefore asks the statement afresh, and the answer changes once the
 * statement steps. getInt narrows the 64-bit value to int.
 */
#pragma once

#include "manager/sql/prepared.h"

#include <cstdint>
#include <string>

namespace manager::sql {

// One value of the row a statement stands on; valid until the statement
// moves on.
class Column final {
public:
  Column(const Prepared& prepared, int index) : prepared_(&prepared), index_(index) {}

  [[nodiscard]] bool isNull() const { return prepared_->isNull(index_); }
  [[nodiscard]] int getInt() const { return static_cast<int>(prepared_->int64At(index_)); }
  [[nodiscard]] std::int64_t getInt64() const { return prepared_->int64At(index_); }
  [[nodiscard]] double getDouble() const { return prepared_->doubleAt(index_); }
  [[nodiscard]] const char* getText() const { return prepared_->textAt(index_); }
  // The length comes from bytesAt, so embedded NUL bytes are kept rather than ending the string.
  [[nodiscard]] std::string getString() const {
    const char* text = prepared_->textAt(index_);
    return {text, static_cast<std::size_t>(prepared_->bytesAt(index_))};
  }
  [[nodiscard]] int getBytes() const { return prepared_->bytesAt(index_); }
  [[nodiscard]] const void* getBlob() const { return prepared_->blobAt(index_); }

private:
  const Prepared* prepared_;
  int index_;
};

} // namespace manager::sql
