<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Get user</title>
<link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
<main class="card">
  <h1>Get user</h1>
  <p>Send some data to <code>{{.RouterPattern}}</code> and it is echoed back.</p>
  <form method="post" action="/getuser">{{with .xsrfdata}}{{.}}{{end}}
    <label for="data">Data</label>
    <input id="data" name="data" type="text" required>
    <button type="submit">Send</button>
  </form>
  <p><a href="/">Home</a></p>
</main>
</body>
</html>
