/*
 * Opens an edit's old file once and remembers the result.
 */
#include "file/detail/line_edit.hpp"

#include <quoncore/common.h>


namespace quon {

int LineEdit::open() noexcept {
  if (opened_) return openCode_;
  // Set whatever the outcome, so a failed open is not retried.
  opened_ = true;
  openCode_ = out_.open_old(how_ == OpenFor::Changing ? Replacement::Access::Change : Replacement::Access::Read,
                            missing_);
  return openCode_;
}

}  // namespace quon
