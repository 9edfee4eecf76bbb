#pragma once

#include <cstdint>
#include <string>

namespace manager::sql {

// One compiled statement of an engine: what `Statement` and `Column` call.
// Parameters and columns are numbered as in SQL: parameters from 1, columns
// from 0. Text bound without a copy must outlive the statement's next run.
class Prepared {
public:
  virtual ~Prepared() = default;

  virtual void bindNull(int index) = 0;
  virtual void bindInt64(int index, std::int64_t value) = 0;
  virtual void bindDouble(int index, double value) = 0;
  virtual void bindText(int index, const std::string& value, bool copy) = 0;
  virtual void bindBlob(int index, const void* data, int size) = 0;
  // The number of the parameter named `name` (":name", "?7", ...); throws
  // when the statement has none of that name.
  [[nodiscard]] virtual int parameterIndex(const char* name) const = 0;

  // Moves to the next row; false when there is none left.
  virtual bool step() = 0;
  // Runs the statement to its end; answers the rows it changed.
  virtual int run() = 0;
  // Makes the statement ready to run again, with its bindings kept.
  virtual void reset() = 0;
  virtual void clearBindings() = 0;

  [[nodiscard]] virtual int columnCount() const = 0;
  [[nodiscard]] virtual bool isNull(int column) const = 0;
  [[nodiscard]] virtual std::int64_t int64At(int column) const = 0;
  [[nodiscard]] virtual double doubleAt(int column) const = 0;
  // The value as text; never null (an empty string for NULL).
  [[nodiscard]] virtual const char* textAt(int column) const = 0;
  // The size in bytes of the text or blob at `column`.
  [[nodiscard]] virtual int bytesAt(int column) const = 0;
  [[nodiscard]] virtual const void* blobAt(int column) const = 0;
};

} // namespace manager::sql
