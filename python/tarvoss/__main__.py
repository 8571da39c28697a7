"""python3 -m tarvoss: the distributed batch, as tarvoss-dask."""
import sys

from .distributed import main

sys.exit(main())
