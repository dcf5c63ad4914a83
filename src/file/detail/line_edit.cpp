#include "file/detail/line_edit.hpp"

#include <quoncore/common.h>

#include <cerrno>

#include "file/detail/file_io.hpp"

namespace quon {

int LineEdit::open() noexcept {
  if (opened_) return openErrno_ != 0 ? ERR_OPEN_FAILED : 0;
  opened_ = true;
  src_ = open_regular(path_, how_ == OpenFor::Changing, &notRegular_);
  if (src_) return 0;
  // Never replace a file that exists but cannot be read.
  if (errno == ENOENT && missing_.kind != NewFile::Kind::Refused) return 0;
  openErrno_ = errno != 0 ? errno : EIO;
  return ERR_OPEN_FAILED;
}

}  // namespace quon
