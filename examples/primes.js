// Run with ESH: scripts/run.sh examples/primes.js 100; echo "exit code: $?"
// ESH turns the script's completion value into its exit code; the arguments after the script
// arrive as the strings ES_ARG0, ES_ARG1, ...
var limit = typeof ES_ARG0 === "string" ? parseInt(ES_ARG0, 10) : 100;

function countPrimes(below) {
  var sieve = new Uint8Array(Math.max(below, 0));
  var count = 0;
  for (var n = 2; n < below; ++n) {
    if (sieve[n]) continue;
    ++count;
    for (var multiple = n * n; multiple < below; multiple += n) sieve[multiple] = 1;
  }
  return count;
}

countPrimes(limit) % 256;
