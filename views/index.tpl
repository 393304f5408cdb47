<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Welcome to {{.Website}}</title>
<link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
<main class="card">
  <h1>Welcome to <a href="https://{{.Website}}/">{{.Website}}</a></h1>
  <p class="lead">This page is served by corvane on the rookery framework.</p>
  <dl>
    <dt>Website</dt><dd id="website">{{.Website}}</dd>
    <dt>Contact</dt><dd id="email"><a href="mailto:{{.Email}}">{{.Email}}</a></dd>
    <dt>Route</dt><dd id="pattern"><code>{{.RouterPattern}}</code></dd>
  </dl>
  <p>Try <a href="/hello">/hello</a> or <a href="/getuser">/getuser</a>.</p>
</main>
</body>
</html>
