// The first script of every world. It gives scripts require(path), which loads and runs a
// script found along require.paths: the current directory, then the installation's script
// folders. A path names a file without its ".js", with "/" between folders.
var require = (function (existing) {
  var require = typeof existing === "function" ? existing : function (path) {
    var failed = false;
    var noop = function () {};
    var fail = function () { failed = true; };
    process.jsopen(path, require.paths, noop, noop, fail, false);
    if (failed) throw new Error("Cannot load script '" + path + "'");
  };
  var paths = ["."];
  if (typeof process !== "undefined" && process.paths) {
    for (var i = 0; i < process.paths.length; ++i) paths.push(process.paths[i]);
  }
  require.paths = paths;
  return require;
})(this.require);
