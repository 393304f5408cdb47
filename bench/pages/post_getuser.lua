-- POST /getuser with a small URL-encoded body.
wrk.method = "POST"
wrk.body = "data=hello+from+wrk"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
