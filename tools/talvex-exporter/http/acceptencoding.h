#pragma once

class QByteArray;

// Whether a request's Accept-Encoding (its fields joined by commas; null when it sent
// none) lets the answer be gzip-compressed, and prefers that to no coding: gzip is taken
// when it is acceptable and weighed at least as high as "identity". Listed codings weigh
// their q (1 without one; 0 refuses), "*" weighs every coding not listed, and identity,
// unless listed or refused by "*;q=0", is acceptable at the lowest weight. An element that
// does not parse counts as not given. Without the header, the answer is not compressed.
bool prefersGzip(const QByteArray &acceptEncoding);
