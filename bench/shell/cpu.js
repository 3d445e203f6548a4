function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function sieve(n) {
  var composite = [], count = 0;
  for (var i = 2; i <= n; ++i) {
    if (composite[i]) continue;
    ++count;
    for (var j = i * i; j <= n; j += i) composite[j] = true;
  }
  return count;
}
function words(n) {
  var counts = {}, total = 0;
  for (var i = 0; i < n; ++i) {
    var word = "w" + (i * 7919 % 1000);
    counts[word] = (counts[word] || 0) + 1;
  }
  for (var k in counts) total += counts[k];
  return total;
}
(fib(30) + sieve(2000000) + words(2000000)) % 200;
