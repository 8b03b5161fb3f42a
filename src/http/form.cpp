#include "http/form.hpp"

#include "http/media_type.hpp"

namespace http {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The faulty escape in double quotes, bytes outside printable ASCII as \xNN.
std::string quoteEscape(std::string_view escape) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : escape) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += hexDigits[byte >> 4];
      quoted += hexDigits[byte & 0x0F];
    }
  }
  quoted += '"';
  return quoted;
}

struct Decoded {
  std::string text;
  std::optional<std::string> error;
};

// Decodes one name or value of URL-encoded form data: "+" is a space, %XX a byte.
Decoded decodeComponent(std::string_view encoded) {
  Decoded decoded;
  decoded.text.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded.text += ' ';
    } else if (c != '%') {
      decoded.text += c;
    } else if (i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
               hexValue(encoded[i + 2]) >= 0) {
      decoded.text += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
      i += 2;
    } else {
      decoded.error = "invalid URL escape " + quoteEscape(encoded.substr(i, 3));
      return decoded;
    }
  }
  return decoded;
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
    if (piece.find(';') != std::string_view::npos) {
      noteError(form, "invalid semicolon separator in query");
      continue;
    }
    if (piece.empty()) {
      continue;
    }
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
  if (mediaType.error) {
    noteError(form, std::move(*mediaType.error));
  }
  // Other types, multipart included, are left to whoever wants them.
  if (mediaType.type != "application/x-www-form-urlencoded") {
    return;
  }
  if (request.bodyTooLarge) {
    form.error = "http: POST too large";
    return;
  }
  readFields(request.body, form);
}

}  // namespace

std::string_view Form::value(std::string_view name) const {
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
  readFields(request.rawQuery, form);
  return form;
}

}  // namespace http
