#pragma once

namespace manager::store {

// The tail of an event upsert whose new row replaces the stored one (a
// running figure, or an agent's event pushed to its hub): every column but
// the key, for both engines.
inline constexpr const char* kReplaceStoredEvent = R"sql(DO UPDATE SET
    event_type = excluded.event_type, summary = excluded.summary,
    occurred_ms = excluded.occurred_ms, is_retry_signal = excluded.is_retry_signal,
    model = excluded.model, input_tokens = excluded.input_tokens,
    output_tokens = excluded.output_tokens, cache_write_tokens = excluded.cache_write_tokens,
    cache_read_tokens = excluded.cache_read_tokens, payload = excluded.payload,
    cache_write_1h_tokens = excluded.cache_write_1h_tokens, cost_usd = excluded.cost_usd,
    agent_cost_usd = excluded.agent_cost_usd, cost_by_agent = excluded.cost_by_agent,
    revision = excluded.revision)sql";

} // namespace manager::store
