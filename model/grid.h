// A two-dimensional array of cellsX columns by cellsY rows in one contiguous block.
//
// Stored row by row (all columns of row 0, then row 1, ...), the order in which every pass
// over the field walks it, while grid[x][y] still reads column first, as the field is
// addressed everywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvash {

template <class T>
class TGrid {
 public:
  /// One column seen through grid[x]; [y] picks the row.
  class Column {
   public:
    Column(T* top, std::size_t stride) : top_(top), stride_(stride) {}
    T& operator[](std::int32_t y) const { return top_[static_cast<std::size_t>(y) * stride_]; }

   private:
    T* top_;
    std::size_t stride_;
  };

  std::int32_t Cols() const { return cols_; }
  std::int32_t Rows() const { return rows_; }
  std::size_t Size() const { return data_.size(); }
  bool Empty() const { return data_.empty(); }
  /// How many times the grid has handed out a way to change it: every call of a non-const
  /// accessor (and Assign, Release) raises it, whether anything is then written or not.
  /// A figure worked out from the contents still holds while this stays where it was.
  std::uint64_t WriteAccesses() const { return writeAccesses_; }

  /// Re-shapes to cols x rows with every entry `value`. Throws std::bad_alloc when the
  /// block cannot be had.
  void Assign(std::int32_t cols, std::int32_t rows, const T& value) {
    ++writeAccesses_;
    data_.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), value);
    cols_ = cols;
    rows_ = rows;
  }

  /// Back to 0 x 0, memory returned.
  void Release() {
    ++writeAccesses_;
    std::vector<T>().swap(data_);
    cols_ = rows_ = 0;
  }

  Column operator[](std::int32_t x) {
    ++writeAccesses_;
    return Column(data_.data() + x, Stride());
  }
  T& At(std::int32_t x, std::int32_t y) {
    ++writeAccesses_;
    return data_[Index(x, y)];
  }
  const T& At(std::int32_t x, std::int32_t y) const { return data_[Index(x, y)]; }

  /// The cols entries of row y, left to right.
  T* Row(std::int32_t y) {
    ++writeAccesses_;
    return data_.data() + static_cast<std::size_t>(y) * Stride();
  }
  const T* Row(std::int32_t y) const {
    return data_.data() + static_cast<std::size_t>(y) * Stride();
  }
  T* Data() {
    ++writeAccesses_;
    return data_.data();
  }
  const T* Data() const { return data_.data(); }

 private:
  std::size_t Stride() const { return static_cast<std::size_t>(cols_); }
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y) * Stride() + static_cast<std::size_t>(x);
  }

  std::int32_t cols_ = 0;
  std::int32_t rows_ = 0;
  std::vector<T> data_;
  std::uint64_t writeAccesses_ = 0;
};

}  // namespace trelvash
