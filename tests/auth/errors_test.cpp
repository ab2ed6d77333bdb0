/*
 * Checks, byte for byte, the sentence each kind of AuthError renders to, covering the rejected,
 * cancelled, config, invalid_answer, connection and of constructors. Both format_auth_error and
 * auth_error_text must give the same text in every case. The rejected form writes its HTTP status
 * and an optional service code, which is shown as None when absent and as Some("...") with quotes
 * when present.
 */
#include "auth/errors.hpp"

#include <gtest/gtest.h>

namespace orvane::auth {
namespace {

// Labels and config details are constants from the auth error header. The expected sentences show
// where each one is placed in its template, so renaming a constant changes the text it appears in.
TEST(AuthErrors, SentencesByteForByte) {
  struct Case {
    AuthError error;
    const char* sentence;
  };
  const Case cases[] = {
      {AuthError::rejected(label::kXsts, 401, std::nullopt), "Usługa XSTS odrzuciła żądanie (HTTP 401, kod None)"},
      {AuthError::rejected(label::kMicrosoft, 400, "invalid_grant"),
       "Usługa Microsoft OAuth odrzuciła żądanie (HTTP 400, kod Some(\"invalid_grant\"))"},
      {AuthError::cancelled("access_denied"), "Logowanie Microsoft zostało anulowane lub odrzucone (access_denied)"},
      {AuthError::config(config_detail::kBindLoopback),
       "Nieprawidłowa konfiguracja logowania: nie można otworzyć portu loopback"},
      {AuthError::config(config_detail::kBadEndpoint), "Nieprawidłowa konfiguracja logowania: nieprawidłowy endpoint Microsoft"},
      {AuthError::invalid_answer(label::kMicrosoftNoRefresh),
       "Usługa Microsoft OAuth (brak refresh_token) zwróciła nieprawidłową odpowiedź"},
      {AuthError::connection(label::kMinecraftServices), "Błąd połączenia z usługą Minecraft Services"},
      {AuthError::invalid_answer(label::kMinecraftUuid), "Usługa Minecraft UUID zwróciła nieprawidłową odpowiedź"},
      {AuthError::of(AuthErrorKind::AttemptNotFound), "Nie znaleziono tej próby logowania albo została już wykorzystana"},
      {AuthError::of(AuthErrorKind::AttemptExpired), "Próba logowania wygasła"},
      {AuthError::of(AuthErrorKind::InvalidCallback), "Odpowiedź przeglądarki jest nieprawidłowa"},
      {AuthError::of(AuthErrorKind::UnsafeLoginUrl), "Nie można otworzyć bezpiecznego adresu logowania"},
      {AuthError::of(AuthErrorKind::BrowserFailed), "Nie udało się otworzyć przeglądarki systemowej"},
      {AuthError::of(AuthErrorKind::NoMinecraftProfile), "To konto nie ma utworzonego profilu Minecraft: Java Edition"},
      {AuthError::of(AuthErrorKind::AccountMismatch), "Odświeżone konto nie zgadza się z wybranym kontem"},
      {AuthError::of(AuthErrorKind::NoStoredSession), "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie"},
      {AuthError::of(AuthErrorKind::CredentialStoreUnavailable),
       "Systemowy magazyn haseł (Secret Service) jest niedostępny"},
      {AuthError::of(AuthErrorKind::TaskAborted), "Wewnętrzne zadanie logowania zostało przerwane"},
  };
  // The two renderers are compared against the same literal, so neither may drift from the other.
  for (const auto& c : cases) {
    EXPECT_EQ(format_auth_error(c.error), c.sentence);
    EXPECT_EQ(auth_error_text(c.error), c.sentence);
  }
}

}  // namespace
}  // namespace orvane::auth
