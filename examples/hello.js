// Run with: build/main/examples/hello examples/hello.js
var greeting = ["Hello", "from", "a", "world"].join(" ");
greeting + " (require looks in " + require.paths + ")";
