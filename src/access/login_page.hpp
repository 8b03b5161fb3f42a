#pragma once

#include <string_view>

namespace lupre::access {

// The login page, sent unchanged for every request to "/login" that is not a POST. It holds
// no variable part: the outcome of a login comes back as a redirect or a plain-text error,
// which the page's script (lupre.js) shows on the page where scripts run. Indented by tabs; it
// begins with an empty line.
inline constexpr std::string_view loginPage = R"page(
<!DOCTYPE html>
<html lang="de">
<head>
	<meta charset="UTF-8">
	<meta name="viewport" content="width=device-width, initial-scale=1">
	<title>Login</title>
	<link href="/static/css/bootstrap.min.css" rel="stylesheet">
	<link href="/static/css/lupre.css" rel="stylesheet">
	<link rel="icon" href="/static/favicon.ico" type="image/x-icon">
	<script src="/static/js/lupre.js" defer></script>
</head>
<body class="bg-light">
	<div class="container mt-5">
		<h2>Login</h2>
		<form method="POST" class="card p-4 shadow-sm">
			<div class="mb-3">
				<label for="username" class="form-label">Benutzername</label>
				<input type="text" id="username" name="username" class="form-control" autocomplete="username" autocapitalize="off" required>
			</div>
			<div class="mb-3">
				<label for="password" class="form-label">Passwort</label>
				<input type="password" id="password" name="password" class="form-control" autocomplete="current-password" required>
			</div>
			<button type="submit" class="btn btn-primary">Login</button>
		</form>
	</div>
</body>
</html>
)page";

}  // namespace lupre::access
