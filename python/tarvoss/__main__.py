"""python3 -m tarvoss: the distributed batch, as tarvoss-dask."""
from .distributed import exit_now, main

exit_now(main(process_ends=True))
