// The form reader over a request given as text (see support/input.hpp): body fields for the
// methods and media type that carry them, then the query's.
#include "http/form.hpp"

#include "support/input.hpp"

using namespace lupre;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const http::Request request = fuzz::requestFromText(fuzz::bytesOf(data, size));
  const http::Form form = http::readForm(request);
  for (const auto& [name, value] : form.fields) {
    fuzz::require(form.value(name).data() != nullptr, "a field read is not found by its name");
  }
  return 0;
}
