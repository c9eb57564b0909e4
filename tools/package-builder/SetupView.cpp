/*
 * Wraps the setup library's package reader around a file opened by OpenForReading. The library
 * gets a callback that seeks and reads that FILE*, so sp_open_source, sp_verify and sp_read all
 * pull bytes through fseeko and fread. The FILE* stays open for the view's lifetime, and the
 * destructor closes it only after sp_close.
 */
#include "tools/package-builder/SetupView.h"

#include <stdexcept>

#include "tools/package-builder/HostSystem.h"

namespace packagebuilder {
namespace {

int ReadFromFile(void* context, uint64_t offset, void* buffer, size_t size) {
  FILE* file = static_cast<FILE*>(context);
  // An offset above INT64_MAX cannot be passed as off_t, so it fails like a failed seek. A short
  // read also returns 1, the callback's failure value.
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 1;
  return fread(buffer, 1, size, file) == size ? 0 : 1;
}

}  // namespace

TSetupView::TSetupView(const std::string& path) : path_(path) {
  uint64_t size = 0;
  std::string error;
  file_ = OpenForReading(path, size, error);
  if (!file_) throw std::runtime_error("cannot read " + path + ": " + error);
  const sp_source source{ReadFromFile, file_, size};
  // The library's verdict is kept rather than thrown, so a refused package still yields a view
  // whose OpenResult says why.
  open_ = sp_open_source(&package_, &source);
}

TSetupView::~TSetupView() {
  sp_close(&package_);
  fclose(file_);
}

sp_result TSetupView::Verify() { return sp_verify(&package_, nullptr, nullptr); }

std::vector<uint8_t> TSetupView::Read(sp_range range) const {
  // The buffer is sized from range.size before reading, and a failure throws with the offset and
  // the library's text.
  std::vector<uint8_t> bytes(static_cast<size_t>(range.size));
  const sp_result result = sp_read(&package_, range, 0, bytes.data(), bytes.size());
  if (result != SP_OK)
    throw std::runtime_error("cannot read " + path_ + " at offset " + std::to_string(range.offset) + ": " +
                             sp_result_text(result));
  return bytes;
}

}  // namespace packagebuilder
