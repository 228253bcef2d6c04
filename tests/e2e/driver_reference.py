"""Independent references for the driver tests: the count and the sum
(mod 2^64) of the odd primes of a range, and of the survivors of a sieve
whose odd sieving primes stop at a bound."""
import math

MASK = (1 << 64) - 1


def small_primes(limit):
    """Primes below limit (plain sieve of Eratosthenes)."""
    if limit < 3:
        return []
    flags = bytearray([1]) * limit
    flags[0:2] = b"\x00\x00"
    for i in range(2, math.isqrt(limit - 1) + 1):
        if flags[i]:
            flags[i * i::i] = bytes(len(range(i * i, limit, i)))
    return [i for i in range(limit) if flags[i]]


def _odd_window(lo, hi, primes):
    """Flags for the odd numbers lo|1 <= n < hi: cleared where a prime q of
    primes divides n with n != q. Index i stands for first + 2i."""
    first = max(lo | 1, 3)
    size = (hi - first + 1) // 2 if hi > first else 0
    flags = bytearray([1]) * size
    for q in primes:
        if q == 2:
            continue
        m = max(3 * q, (first + q - 1) // q * q)
        if m % 2 == 0:
            m += q
        if m >= hi:
            continue
        start = (m - first) // 2
        flags[start::q] = bytes(len(range(start, size, q)))
    return first, flags


def _is_prime(n):
    """Deterministic Miller-Rabin for n < 2^64."""
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for a in (2, 325, 9375, 28178, 450775, 9780504, 1795265022):
        x = pow(a % n, d, n)
        if x in (0, 1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def odd_primes(lo, hi):
    """(count, sum mod 2^64) of the odd primes p with lo <= p < hi. Small
    ranges use a full segmented sieve; ranges far up use a pre-sieve with
    the primes below 2^12 and Miller-Rabin on the rest."""
    if hi <= lo:
        return 0, 0
    root = math.isqrt(hi - 1)
    if root < 2_000_000:
        first, flags = _odd_window(lo, hi, small_primes(root + 1))
        survivors = (first + 2 * i for i, f in enumerate(flags) if f)
    else:
        first, flags = _odd_window(lo, hi, small_primes(1 << 16))
        survivors = (n for n in (first + 2 * i for i, f in enumerate(flags) if f) if _is_prime(n))
    count = total = 0
    for n in survivors:
        count += 1
        total += n
    return count, total & MASK


def sieve_survivors(lo, hi, bound):
    """(count, sum mod 2^64) of the odd n, lo <= n < hi, that no odd prime
    q <= max(bound, 61) divides unless n == q: what a sieve with the
    sieving primes limited to that bound keeps."""
    first, flags = _odd_window(lo, hi, small_primes(max(bound, 61) + 1))
    count = total = 0
    for i, f in enumerate(flags):
        if f:
            count += 1
            total += first + 2 * i
    return count, total & MASK


if __name__ == "__main__":
    # Self-check against known values: 78497 odd primes below 10^6, and
    # pi(10^12 + 10^6) - pi(10^12) = 36249.
    assert odd_primes(3, 10**6)[0] == 78497
    assert odd_primes(1, 100) == (24, 1058)
    assert odd_primes(10**12, 10**12 + 10**6)[0] == 36249
    # With the bound at 61, 67*67, 67*71 and 67*73 survive below 5000.
    assert sieve_survivors(3, 5000, 10)[0] == odd_primes(3, 5000)[0] + 3
    print("ok")
