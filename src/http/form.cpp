/*
 * Collects form fields from the body and the query into one list. Malformed pieces are skipped
 * rather than ending the reading, and the first problem is kept beside the fields that could be
 * read.
 */
#include "http/form.hpp"

#include "http/media_type.hpp"
#include "http/percent_decoding.hpp"
#include "text/hex.hpp"
#include "text/quote.hpp"

namespace lupre::http {

namespace {

// When `error` is set, `text` is empty and must not be used as a value.
struct Decoded {
  std::string text;
  std::optional<std::string> error;
};

// The first escape that is not "%" and two hexadecimal digits; there is one when decoding failed.
std::string_view firstBadEscape(std::string_view encoded) {
  for (std::size_t i = encoded.find('%'); i != std::string_view::npos;
       i = encoded.find('%', i + 1)) {
    // The length test comes first, so that an escape cut off by the end is not read past: "a%4"
    // gives "%4".
    if (i + 2 >= encoded.size() || text::hexDigitValue(encoded[i + 1]) < 0 ||
        text::hexDigitValue(encoded[i + 2]) < 0) {
      return encoded.substr(i, 3);
    }
  }
  return encoded;
}

// Decodes one name or value of URL-encoded form data: "+" is a space, %XX a byte.
Decoded decodeComponent(std::string_view encoded) {
  std::optional<std::string> text = decodePercent(encoded, true);
  if (!text) {
    return {{}, "invalid URL escape " + text::quote(firstBadEscape(encoded))};
  }
  return {std::move(*text), std::nullopt};
}

void noteError(Form& form, std::string error) {
  if (!form.error) {
    form.error = std::move(error);
  }
}

// Appends the fields of URL-encoded form data; a malformed field is left out and noted.
void readFields(std::string_view encoded, Form& form) {
  while (!encoded.empty()) {
    const std::size_t end = encoded.find('&');
    const std::string_view piece = encoded.substr(0, end);
    encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
    // Checked before decoding, so an escaped "%3B" is still accepted as data. "a=1;b=2&c=3" yields
    // only the field c.
    if (piece.find(';') != std::string_view::npos) {
      noteError(form, "invalid semicolon separator in query");
      continue;
    }
    if (piece.empty()) {
      continue;
    }
    // Only the first "=" separates: "a=b=c" gives a the value "b=c", and "a" alone has an empty
    // value.
    const std::size_t equals = piece.find('=');
    Decoded name = decodeComponent(piece.substr(0, equals));
    if (name.error) {
      noteError(form, std::move(*name.error));
      continue;
    }
    Decoded value = decodeComponent(equals == std::string_view::npos ? std::string_view()
                                                                     : piece.substr(equals + 1));
    if (value.error) {
      noteError(form, std::move(*value.error));
      continue;
    }
    form.fields.emplace_back(std::move(name.text), std::move(value.text));
  }
}

bool carriesBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

void readBodyFields(const Request& request, Form& form) {
  std::string_view contentType = request.headers.get("Content-Type");
  if (contentType.empty()) {
    contentType = "application/octet-stream";
  }
  MediaTypeReading mediaType = readMediaType(contentType);
  // An error here does not stop the reading by itself; the type that was read decides below.
  if (mediaType.error) {
    noteError(form, std::move(*mediaType.error));
  }
  // Other types, multipart included, are left to whoever wants them.
  if (mediaType.type != "application/x-www-form-urlencoded") {
    return;
  }
  if (request.bodyTooLarge) {
    // Assigned directly, so it replaces an error noted above. The body then gives no fields, while
    // those of the query are still read.
    form.error = "http: POST too large";
    return;
  }
  readFields(request.body, form);
}

}  // namespace

std::string_view Form::value(std::string_view name) const {
  // An absent field and an empty one look the same to the caller. The view points into this form
  // and must not outlive it.
  for (const auto& [fieldName, fieldValue] : fields) {
    if (fieldName == name) {
      return fieldValue;
    }
  }
  return {};
}

Form readForm(const Request& request) {
  Form form;
  if (carriesBody(request.method)) {
    readBodyFields(request, form);
  }
  // The query has to come second, because value() takes the first match: with "a=2" in the body
  // and "a=1" in the query, it gives "2".
  readFields(request.rawQuery, form);
  return form;
}

}  // namespace lupre::http
