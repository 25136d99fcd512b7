"""Real loopback peers started and stopped by the test harness (one module per server kind)."""
