// The client flags as they arrive from outside: the stored text of
// "clientFlags.v1" and the backend's answer to "/api/client-flags". Either
// reads into four flags (the defaults for anything unreadable, none for an
// answer without a flags object) whose JSON form reads back the same.
#include "fuzz/check.h"
#include "ui/client_flags/client_flags.h"
#include "ui/client_flags/client_flags_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const std::string_view text = ostrel::fuzz::Text(data, size);

  const ClientFlags stored = ClientFlagsStore::read(QString::fromUtf8(text.data(), qsizetype(text.size())));
  FUZZ_CHECK(ClientFlags::fromJson(stored.toJson()) == stored);

  const Json answer = parseJsonOrDiscarded(text);
  const std::optional<ClientFlags> fetched =
      ClientFlags::fromResponse(answer.is_discarded() ? std::nullopt : std::optional<Json>(answer));
  if (fetched) {
    FUZZ_CHECK(answer.is_object() && answer.contains("client_flags") && answer["client_flags"].is_object());
    FUZZ_CHECK(ClientFlags::fromJson(fetched->toJson()) == *fetched);
    FUZZ_CHECK(fetched->toString().startsWith("ClientFlags({"));
  }
  return 0;
}
