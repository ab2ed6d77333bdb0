/*
 * Turns each AuthError into its Polish sentence, filling service, status and code into the kinds
 * that carry them.
 */
#include "auth/errors.hpp"

#include <fmt/format.h>

namespace orvane::auth {

std::string format_auth_error(const AuthError& e) {
  switch (e.kind) {
    case AuthErrorKind::Config:
      // Config carries its detail text in service, one of the config_detail strings.
      return fmt::format("Nieprawidłowa konfiguracja logowania: {}", e.service);
    case AuthErrorKind::AttemptNotFound:
      return "Nie znaleziono tej próby logowania albo została już wykorzystana";
    case AuthErrorKind::AttemptExpired:
      return "Próba logowania wygasła";
    case AuthErrorKind::InvalidCallback:
      return "Odpowiedź przeglądarki jest nieprawidłowa";
    case AuthErrorKind::Cancelled:
      // A Cancelled error without a code shows empty parentheses.
      return fmt::format("Logowanie Microsoft zostało anulowane lub odrzucone ({})", e.code.value_or(""));
    case AuthErrorKind::UnsafeLoginUrl:
      return "Nie można otworzyć bezpiecznego adresu logowania";
    case AuthErrorKind::BrowserFailed:
      return "Nie udało się otworzyć przeglądarki systemowej";
    case AuthErrorKind::Connection:
      return fmt::format("Błąd połączenia z usługą {}", e.service);
    case AuthErrorKind::Rejected: {
      // The code part is None, or Some("...") around the cleaned code.
      std::string code = e.code ? fmt::format("Some(\"{}\")", *e.code) : std::string("None");
      // With service Microsoft OAuth, status 400 and code "invalid_grant", this gives "Usługa
      // Microsoft OAuth odrzuciła żądanie (HTTP 400, kod Some("invalid_grant"))".
      return fmt::format("Usługa {} odrzuciła żądanie (HTTP {}, kod {})", e.service, e.status, code);
    }
    case AuthErrorKind::InvalidAnswer:
      return fmt::format("Usługa {} zwróciła nieprawidłową odpowiedź", e.service);
    case AuthErrorKind::NoMinecraftProfile:
      return "To konto nie ma utworzonego profilu Minecraft: Java Edition";
    case AuthErrorKind::AccountMismatch:
      return "Odświeżone konto nie zgadza się z wybranym kontem";
    case AuthErrorKind::NoStoredSession:
      return "Konto nie ma zapisanej sesji Microsoft; zaloguj je ponownie";
    case AuthErrorKind::CredentialStoreUnavailable:
      return "Systemowy magazyn haseł (Secret Service) jest niedostępny";
    case AuthErrorKind::TaskAborted:
      return "Wewnętrzne zadanie logowania zostało przerwane";
  }
  // Reached only by a kind outside the enumerators, which reads as an aborted task.
  return "Wewnętrzne zadanie logowania zostało przerwane";
}

// Takes the error by value and adds nothing to the sentence.
std::string auth_error_text(AuthError error) { return format_auth_error(error); }

}  // namespace orvane::auth
