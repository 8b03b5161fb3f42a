#pragma once

#include <string_view>

namespace lupre::access {

// The login page, sent unchanged for every request to "/login" that is not a POST. It holds
// no variable part: the outcome of a login comes back as a redirect or a plain-text error.
// Indented by tabs; it begins with an empty line.
inline constexpr std::string_view loginPage = R"page(
<!DOCTYPE html>
<html lang="de">
<head>
	<meta charset="UTF-8">
	<title>Login</title>
	<link href="/static/css/bootstrap.min.css" rel="stylesheet">
	<link rel="icon" href="/static/favicon.ico" type="image/x-icon">
</head>
<body class="bg-light">
	<div class="container mt-5">
		<h2>Login</h2>
		<form method="POST" class="card p-4 shadow-sm">
			<div class="mb-3">
				<label class="form-label">Benutzername</label>
				<input type="text" name="username" class="form-control" required>
			</div>
			<div class="mb-3">
				<label class="form-label">Passwort</label>
				<input type="password" name="password" class="form-control" required>
			</div>
			<button type="submit" class="btn btn-primary">Login</button>
		</form>
	</div>
</body>
</html>
)page";

}  // namespace lupre::access
