# Sourced from the checkout's root by the scripts that install, build or test the package.
# A python3 that the system manages (Debian's own: pip refuses to install into it outside
# a virtual environment, PEP 668) gets a virtual environment in the checkout, .venv/,
# made by scripts/install.sh; the scripts then work in it.

# Whether python3 is such an interpreter: outside a virtual environment, with the
# EXTERNALLY-MANAGED marker beside its standard library.
python3_is_externally_managed() {
  python3 - <<'PY'
import os, sys, sysconfig
in_venv = sys.prefix != sys.base_prefix
marker = os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")
sys.exit(0 if not in_venv and os.path.isfile(marker) else 1)
PY
}

# With no virtual environment active, the checkout's is activated when there is one, so
# that python3, pytest and auditwheel are its own.
if [ -z "${VIRTUAL_ENV:-}" ] && [ -f .venv/bin/activate ]; then
  # shellcheck disable=SC1091
  source .venv/bin/activate
fi
