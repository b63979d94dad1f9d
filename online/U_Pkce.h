#pragma once
// Proof Key for Code Exchange (RFC 7636): an app without a secret proves at the token
// endpoint that it is the one that opened the authorization page.

#include <QString>

// 64 characters from the unreserved set, from the system's secure generator.
QString NewPkceVerifier();
// BASE64URL(SHA-256(verifier)) without padding: the S256 code challenge.
QString PkceChallenge(const QString& verifier);
