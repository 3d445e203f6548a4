// The first script of every world. It gives scripts the folders that require looks in: the
// current directory, then the installation's script folders.
var require = (function (existing) {
  var require = existing || {};
  var paths = ["."];
  if (typeof process !== "undefined" && process.paths) {
    for (var i = 0; i < process.paths.length; ++i) paths.push(process.paths[i]);
  }
  require.paths = paths;
  return require;
})(this.require);
